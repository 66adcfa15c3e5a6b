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

void usageAgainstCcusage(int rounds) {
  const fs::path ccusage = CCUSAGE_COMMAND;
  if (!fs::exists(ccusage)) {
    std::printf("%-34s (ccusage is not installed: scripts/setup-node bench/node)\n", "  against ccusage");
    return;
  }
  // Only the one transcript: ccusage reads every conversation it finds.
  Scratch work;
  const auto env = zuntaEnvironment(work.root, "/bin/sh");
  const fs::path file = work.root / "claude" / "projects" / "-home-dev-projeto-app" / "conversa-longa.jsonl";
  writeTranscript(file, 47'000'000);
  std::ofstream(work.root / "state" / "prices-remote.json") << R"({"token":[]})";
  // The installed command starts Node, which starts ccusage's executable for this machine (the one
  // package of @ccusage/ installed): that one is also timed alone.
  fs::path native;
  for (const auto& entry : fs::directory_iterator(ccusage.parent_path().parent_path() / "@ccusage"))
    if (fs::exists(entry.path() / "bin" / "ccusage")) native = entry.path() / "bin" / "ccusage";
  const std::vector<std::string> report{"session", "--offline", "--json"};
  auto command = [&](const fs::path& program) {
    Command c{{program.string()}, env};
    c.argv.insert(c.argv.end(), report.begin(), report.end());
    return c;
  };
  runQuietly(command(ccusage));  // its first run makes its executable executable
  auto t = medians(std::max(5, rounds / 3),
                   {running(command(ccusage)), running(command(native)),
                    running({{zuntaBinary(), "usage", "--conversation", "conversa-longa"}, env})});
  auto faster = [&](const char* against, double theirs) {
    std::printf("%-34s %7.1f ms  vs %-38s %7.1f ms  = %5.1fx faster  (goal >= 8x)\n",
                "zunta usage --conversation, 47 MB", t[2], against, theirs, theirs / t[2]);
  };
  faster("ccusage session --offline --json", t[0]);
  faster("  its executable alone", t[1]);
}

}  // namespace zunta::bench
