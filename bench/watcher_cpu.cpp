// The output watcher while the pane prints at full speed: CPU of this process (the supervisor's
// side: reader thread, queue, the tmux runs of its checks) as a share of one core, and its memory
// before and after. Target: under 5 % of a core, memory flat.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "config/zunta_config.h"
#include "foundation/executable_locator.h"
#include "foundation/shell.h"
#include "hook_bench_support.h"
#include "session/output_watcher.h"
#include "session/session_service.h"
#include "teams/composition.h"

namespace {

using namespace zunta;
using Clock = std::chrono::steady_clock;

// User and system time of this process and of its finished children. RUSAGE_CHILDREN covers only
// children already waited for, so a tmux run counts once it has ended, and the tmux server, which
// goes on running, does not count.
double cpuSeconds() {
  rusage self{}, children{};
  getrusage(RUSAGE_SELF, &self);
  getrusage(RUSAGE_CHILDREN, &children);
  auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
  return seconds(self.ru_utime) + seconds(self.ru_stime) + seconds(children.ru_utime) +
         seconds(children.ru_stime);
}

// Resident memory in KiB, or 0 when the line is not found. substr(6) drops "VmRSS:"; stol then
// skips the blanks and stops before the unit.
long residentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return 0;
}

void WatcherFullSpeedPane(benchmark::State& state) {
  bench::HookState hooks(1);
  // Set before the first tmux run, so that the server and its socket live in the benchmark's
  // folder and the kill-server at the end reaches no other server. The folder has to exist by
  // then, since tmux makes its own socket folder inside it.
  setenv("TMUX_TMPDIR", (hooks.root / "tmux").c_str(), 1);
  std::filesystem::create_directories(hooks.root / "tmux");
  // Set when the benchmark is itself started from a tmux pane; the runs below should not inherit
  // that.
  unsetenv("TMUX");
  const std::string tmux = *zunta::teams::processHost().tools().locate("tmux");
  // A large `cat`, over and over.
  std::ofstream(hooks.root / "big.txt") << [] {
    // 200,000 lines of about 50 bytes, some 10 MB for each `cat`. The temporary stream is closed
    // at the end of the statement, so the file is complete before the pane reads it.
    std::string text;
    for (int i = 0; i < 200000; ++i)
      text += "linha " + std::to_string(i) + " de saída do agente, com algum texto\n";
    return text;
  }();
  const std::string script = "while true; do cat '" + (hooks.root / "big.txt").string() + "'; done";
  foundation::Shell::run(
      zunta::teams::processHost(), tmux,
      {"-L", "zunta", "new-session", "-d", "-s", "bench", "-x", "200", "-y", "50", "sh", "-c", script});

  auto composed = teams::composeSessionService(store::ZuntaStore::open(hooks.paths),
                                               config::ZuntaConfig::load(hooks.paths));
  // Only a reference: `composed` owns the service and has to outlive the watcher.
  session::SessionService& service = *composed;
  session::WatcherOptions options;
  options.agent.id = "bench";
  // Neither this text nor the pattern below occurs in the printed lines, so the watcher searches
  // output that does not match.
  options.agent.busy = "esc to interrupt";
  options.agent.waiting = "\\(y/n\\)";
  options.mode = config::StatusMode::output;
  options.timing.firstCheck = std::chrono::seconds(1);
  // The leading "=" makes tmux match the session name exactly, not by prefix.
  session::OutputWatcher watcher({service, hooks.liveId, "bench", "zunta", "=bench:", {}}, options);
  watcher.start();
  std::this_thread::sleep_for(std::chrono::seconds(2));  // warm up

  for (auto _ : state) {
    const long memoryBefore = residentKiB();
    const double cpuBefore = cpuSeconds();
    const auto wallBefore = Clock::now();
    // This thread only sleeps, so the CPU time that passes meanwhile is almost all the watcher's.
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
    // Divided by the measured time, as a sleep may last longer than asked: 0.3 s of CPU in 10 s of
    // wall time gives 3. Counters are overwritten in each iteration, so the last one is reported.
    state.counters["cpu_percent_of_core"] = 100.0 * (cpuSeconds() - cpuBefore) / wall;
    state.counters["rss_kib_before"] = static_cast<double>(memoryBefore);
    state.counters["rss_kib_after"] = static_cast<double>(residentKiB());
  }
  // The watcher stops first, so that it does not see its pane vanish.
  watcher.stop();
  foundation::Shell::run(zunta::teams::processHost(), tmux, {"-L", "zunta", "kill-server"});
}
// Real time, because the sleeping thread uses hardly any CPU time of its own; a fixed 2 iterations
// keep the run to about 20 seconds after the warm-up.
BENCHMARK(WatcherFullSpeedPane)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
