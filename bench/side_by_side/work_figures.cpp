// The figures of commands that do work: a new session, a long transcript read.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "figures.h"
#include "fixtures.h"
#include "foundation/text.h"
#include "timing.h"

namespace zunta::bench {

void newFigures(int rounds) {
  Scratch work;
  const auto env = zuntaEnvironment(work.root, "/bin/sh");
  const fs::path repo = work.root / "loja";
  git(env, {"init", "-q", "-b", "main", repo.string()});
  git(env, {"-C", repo.string(), "commit", "-q", "--allow-empty", "-m", "primeiro"});
  tmux(env, {"new-session", "-d", "-s", "keeper", "sleep", "100000"});  // the server runs, as it would

  int made = 0;
  auto pair = [&] {
    const std::string name = "par-" + std::to_string(++made);
    const std::string path = (work.root / "pares" / name).string();
    runQuietly({{"/usr/bin/git", "-C", repo.string(), "worktree", "add", "-q", "-b", name, path}, env});
    runQuietly({{"/usr/bin/tmux", "-L", "zunta", "new-session", "-d", "-s", name, "-c", path}, env});
  };
  const Command create{{zuntaBinary(), "new", "--agent", "shell", "tarefa"}, env, repo.string()};
  // Between runs the sessions made go, so that their panes do not run beside the next measurement.
  auto sweep = [&](size_t) {
    auto listed = tmux(env, {"list-sessions", "-F", "#{session_name}"});
    for (const auto& name : foundation::splitLines(listed.out))
      if (name != "keeper") tmux(env, {"kill-session", "-t", "=" + name});
  };
  auto t = medians(rounds, {pair, running(create)}, sweep);
  std::printf("%-34s %7.2f ms  vs %-38s %7.2f ms  = %+5.1f ms (goal <= +15 ms)\n", "zunta new --agent shell",
              t[1], "git worktree add + tmux new-session", t[0], t[1] - t[0]);
  tmux(env, {"kill-server"});
}

void usageFigures(int rounds) {
  Scratch work;
  const auto env = zuntaEnvironment(work.root, "/bin/sh");
  const fs::path file = work.root / "claude" / "projects" / "-home-dev-projeto-app" / "conversa-longa.jsonl";
  const double megabytes = writeTranscript(file, 57u << 20) / 1e6;
  std::ofstream(work.root / "state" / "prices-remote.json") << R"({"token":[]})";  // fresh: nothing to fetch
  auto t = medians(std::max(5, rounds / 3),
                   {running({{"/bin/cat", file.string()}, env}),
                    running({{zuntaBinary(), "usage", "--conversation", "conversa-longa"}, env})});
  std::printf("%-34s %7.0f MB/s (%.1f ms)  vs %-27s %7.0f MB/s  (goal >= 600 MB/s)\n",
              "zunta usage --conversation, 57 MB", megabytes / (t[1] / 1000), t[1], "reading it with cat",
              megabytes / (t[0] / 1000));
}

}  // namespace zunta::bench
