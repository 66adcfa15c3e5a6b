// `zunta hook working --session <id>` as the agent runs it before and after every tool use, on a
// warm database of 1,000 sessions. Target: median wall time under 5 ms.
#include <benchmark/benchmark.h>

#include "config/zunta_config.h"
#include "foundation/child_process.h"
#include "hook_bench_support.h"
#include "session/hook_handler.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "teams/composition.h"

namespace {

using namespace zunta;

void HookWorking(benchmark::State& state) {
  static bench::HookState hooks(1000);
  foundation::ChildRequest request;
  request.executable = ZUNTA_BINARY;
  request.environment = hooks.environment();
  request.input = R"({"session_id":"conv-bench","hook_event_name":"PreToolUse","tool_name":"Bash"})";
  bool waiting = false;
  for (auto _ : state) {
    // Alternating events, so every run writes a transition.
    request.args = {"hook", waiting ? "waiting" : "working", "--session", hooks.liveId};
    waiting = !waiting;
    auto outcome = foundation::runChild(request);
    if (outcome.status != 0) state.SkipWithError("hook failed");
  }
}
BENCHMARK(HookWorking)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// The same work without the process: configuration, store, handler. What is left of the command's
// time is the start of the program itself (loading its shared libraries).
void HookWorkingInProcess(benchmark::State& state) {
  static bench::HookState hooks(1000);
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  bool waiting = false;
  for (auto _ : state) {
    auto composed = teams::composeSessionService(store::ZuntaStore::open(hooks.paths),
                                                 config::ZuntaConfig::load(hooks.paths));
    session::SessionService& service = *composed;
    session::HookHandler::handle(waiting ? "waiting" : "working", hooks.liveId,
                                 R"({"session_id":"conv-bench"})", service);
    waiting = !waiting;
  }
}
BENCHMARK(HookWorkingInProcess)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Its parts: the configuration, the store, the handler over an open service.
void HookPartConfig(benchmark::State& state) {
  static bench::HookState hooks(1000);
  for (auto _ : state) benchmark::DoNotOptimize(config::ZuntaConfig::load(hooks.paths));
}
BENCHMARK(HookPartConfig)->Unit(benchmark::kMillisecond)->UseRealTime();

void HookPartStore(benchmark::State& state) {
  static bench::HookState hooks(1000);
  for (auto _ : state) {
    auto store = store::ZuntaStore::open(hooks.paths);
    benchmark::DoNotOptimize(store.session(hooks.liveId));
  }
}
BENCHMARK(HookPartStore)->Unit(benchmark::kMillisecond)->UseRealTime();

void HookPartHandler(benchmark::State& state) {
  static bench::HookState hooks(1000);
  auto composed = teams::composeSessionService(store::ZuntaStore::open(hooks.paths),
                                               config::ZuntaConfig::load(hooks.paths));
  session::SessionService& service = *composed;
  bool waiting = false;
  for (auto _ : state) {
    session::HookHandler::handle(waiting ? "waiting" : "working", hooks.liveId, std::nullopt, service);
    waiting = !waiting;
  }
}
BENCHMARK(HookPartHandler)->Unit(benchmark::kMillisecond)->UseRealTime();

// The program's start alone, for comparison.
void ProgramStart(benchmark::State& state) {
  foundation::ChildRequest request;
  request.executable = ZUNTA_BINARY;
  request.args = {"--version"};
  request.environment = foundation::processEnvironment();
  for (auto _ : state) foundation::runChild(request);
}
BENCHMARK(ProgramStart)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

}  // namespace
