// The turn end of a hook on a 20 MB transcript that gained a few replies: usage collection, the
// review/idle transition with the worktree's git status, and the agent-title refresh. Target:
// under 30 ms plus the git status.
#include <benchmark/benchmark.h>

#include <fstream>

#include "config/zunta_config.h"
#include "foundation/executable_locator.h"
#include "foundation/git.h"
#include "hook_bench_support.h"
#include "session/hook_handler.h"
#include "session/session_service.h"
#include "session/status_machine.h"
#include "session/title_sources.h"
#include "store/event_kind.h"
#include "teams/composition.h"

namespace {

using namespace zunta;

// One assistant line, newline included. n goes into the message id, so reply(7) carries msg_7; the
// token counts are the same in each.
std::string reply(int n) {
  return R"({"type":"assistant","timestamp":"2026-03-01T10:00:00.000Z","message":{"id":"msg_)" +
         std::to_string(n) +
         R"(","model":"claude-sonnet-4-5","role":"assistant","content":[{"type":"text","text":"ok"}],)"
         R"("usage":{"input_tokens":120,"output_tokens":30,"cache_read_input_tokens":5000,)"
         R"("cache_creation_input_tokens":0}}})"
         "\n";
}

struct TurnEnd {
  bench::HookState hooks{1000};
  std::filesystem::path transcript;
  // Number of the next reply. The constructor and the measured loop both draw from it, so appended
  // replies don't reuse an id already in the file.
  int next = 0;

  TurnEnd() {
    // The file name without its extension, conv-bench, is the conversation id the benchmarks pass
    // on; change them together.
    auto folder = hooks.root / "claude" / "projects" / "-repo";
    std::filesystem::create_directories(folder);
    transcript = folder / "conv-bench.jsonl";
    std::ofstream out(transcript);
    const std::string filler =
        R"({"type":"user","message":{"role":"user","content":")" + std::string(900, 'x') + "\"}}\n";
    // tellp also counts what is still buffered, so the loop stops at the first pair of lines that
    // reaches 20,971,520 bytes.
    while (out.tellp() < 20 * 1024 * 1024) {
      out << filler << reply(next++);
    }
    // The handler runs inside this process, so its surroundings are set here and not in a child's
    // environment. They are process-wide: the fixture built last decides which Claude folder is
    // read.
    setenv("CLAUDE_CONFIG_DIR", (hooks.root / "claude").c_str(), 1);
    setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
};

void HookTurnEnd(benchmark::State& state) {
  // The library may call this function several times, for repetitions and to settle the iteration
  // count. The static fixture is filled once, and its transcript keeps growing across those calls.
  static TurnEnd fixture;
  auto composed = teams::composeSessionService(store::ZuntaStore::open(fixture.hooks.paths),
                                               config::ZuntaConfig::load(fixture.hooks.paths));
  session::SessionService& service = *composed;
  // The first turn end reads the whole transcript; the measured ones read what it gained.
  session::HookHandler::handle("turn-end", fixture.hooks.liveId, R"({"session_id":"conv-bench"})", service);
  for (auto _ : state) {
    // Growing the transcript and resetting the status are preparation and stay out of the measured
    // time.
    state.PauseTiming();
    {
      // The inner block closes the stream, so the three replies have reached the file before the
      // handler reads it.
      std::ofstream out(fixture.transcript, std::ios::app);
      for (int i = 0; i < 3; ++i) out << reply(fixture.next++);
    }
    // The turn end of the previous round moved the session on; each measured one has to start from
    // working.
    service.status().transition(fixture.hooks.liveId, store::SessionStatus::working, store::EventKind::hook,
                                std::nullopt, std::nullopt);
    state.ResumeTiming();
    session::HookHandler::handle("turn-end", fixture.hooks.liveId, std::nullopt, service);
  }
}
BENCHMARK(HookTurnEnd)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// The agent-title lookup of the refresh reads the whole transcript.
void ClaudeTitleOn20MB(benchmark::State& state) {
  // Needed for what its constructor does: it writes the transcript and sets CLAUDE_CONFIG_DIR. It
  // must therefore come before the environment is copied on the next line.
  static TurnEnd& fixture = *new TurnEnd();
  const foundation::Environment environment = foundation::processEnvironment();
  for (auto _ : state)
    benchmark::DoNotOptimize(session::SessionTitles::claudeTitle(environment, "conv-bench"));
  (void)fixture;
}
BENCHMARK(ClaudeTitleOn20MB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The git share of a turn end, to be subtracted when HookTurnEnd is held against its target. One
// session is enough, since only the worktree is used.
void GitStatusAlone(benchmark::State& state) {
  static bench::HookState& hooks = *new bench::HookState(1);
  const foundation::Host& host = zunta::teams::processHost();
  const foundation::Git git(*host.tools().locate("git"), host);
  for (auto _ : state) benchmark::DoNotOptimize(git.changedFileCount(hooks.worktree));
}
BENCHMARK(GitStatusAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
