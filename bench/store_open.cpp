// Opening the store as every hook process does, and listing sessions, on a database of realistic size:
// 10,000 sessions and 200,000 events. Targets: open + read one session < 2 ms; sessions() < 20 ms.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

// GCC 12 warns about members left out of designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace zunta::store;
namespace fs = std::filesystem;
using zunta::bench::sessionId;

// sessionsOrdered checks its result against this count, so the figures in the names and targets
// above hold only while it stays as it is.
constexpr int sessionCount = 10'000;
constexpr int eventsPerSession = 20;

// The filled store that the benchmarks share. `folder` is declared before `root` because members
// are initialized in that order and `root` is read from it.
struct Database {
  zunta::bench::BenchFolder folder;
  fs::path root = folder.path();
  zunta::foundation::ZuntaPaths paths;

  Database() {
    paths.configDir = root / "config";
    paths.stateDir = root / "state";
    auto store = ZuntaStore::open(paths);
    // Sessions start a year ago, one minute apart: the last, n = 9,999, comes just under 7 days
    // after the first, so all the times lie in the past.
    auto start = std::chrono::system_clock::now() - std::chrono::hours(24 * 365);
    // Everything goes in through one write, the project first because each session names it in
    // projectId.
    store.write([&](WriteTransaction& tx) {
      tx.insert(Project{.id = "project", .name = "P", .path = "/p", .createdAt = start});
      for (int n = 0; n < sessionCount; ++n) {
        auto created = start + std::chrono::minutes(n);
        // Each third session is idle (n = 0, 3, 6 and so on), which makes 3,334 idle and 6,666
        // exited.
        auto session = Session::create({.id = sessionId(n),
                                        .projectId = "project",
                                        .name = "sessão " + std::to_string(n),
                                        .prompt = "implemente a tarefa número " + std::to_string(n),
                                        .agent = "claude",
                                        .worktreePath = "/p/.zunta-worktrees/p/s" + std::to_string(n),
                                        .branch = "zunta/s-" + std::to_string(n),
                                        .usesWorktree = true,
                                        .tmuxName = "zunta_" + sessionId(n).substr(0, 8),
                                        .status = n % 3 ? SessionStatus::exited : SessionStatus::idle,
                                        .createdAt = created});
        tx.insert(session);
        // The first event is "created", at the session's own time; the other 19 are hooks one
        // second apart, so a session's events end before the next session begins.
        for (int e = 0; e < eventsPerSession; ++e) {
          auto event = SessionEvent::create(session.id, e == 0 ? "created" : "hook", std::nullopt,
                                            "PostToolUse", created + std::chrono::seconds(e));
          tx.insert(event);
        }
      }
    });
  }
};

// Filled on the first call and kept until the process ends. The benchmarks call it before their
// timed loop, so the filling does not enter their figures.
Database& database() {
  static Database db;
  return db;
}

// The store is opened inside the loop, since opening is part of what a hook pays; the other
// benchmarks open it once beforehand and time the query alone. The session read is number 5,000,
// from the middle of the table.
void openAndReadSession(benchmark::State& state) {
  auto& db = database();
  std::string id = sessionId(sessionCount / 2);
  for (auto _ : state) {
    auto store = ZuntaStore::open(db.paths);
    auto session = store.session(id);
    if (!session) state.SkipWithError("session missing");
    benchmark::DoNotOptimize(session);
  }
}
BENCHMARK(openAndReadSession)->Unit(benchmark::kMillisecond);

void sessionsOrdered(benchmark::State& state) {
  auto store = ZuntaStore::open(database().paths);
  for (auto _ : state) {
    auto sessions = store.sessions(true);
    // A wrong count marks the run as an error, so that a time for an incomplete listing is not
    // taken for a good one.
    if (sessions.size() != sessionCount) state.SkipWithError("wrong count");
    benchmark::DoNotOptimize(sessions);
  }
}
BENCHMARK(sessionsOrdered)->Unit(benchmark::kMillisecond);

void findSessionByPrefix(benchmark::State& state) {
  auto store = ZuntaStore::open(database().paths);
  // The first 8 characters of the id, the same length that the tmux names above are cut to.
  std::string prefix = sessionId(1234).substr(0, 8);
  for (auto _ : state) benchmark::DoNotOptimize(store.findSession(prefix));
}
BENCHMARK(findSessionByPrefix)->Unit(benchmark::kMillisecond);

// Reads the 20 events of session 77 out of the 200,000 in the table.
void eventsOfOneSession(benchmark::State& state) {
  auto store = ZuntaStore::open(database().paths);
  std::string id = sessionId(77);
  for (auto _ : state) benchmark::DoNotOptimize(store.events(id));
}
BENCHMARK(eventsOfOneSession)->Unit(benchmark::kMillisecond);

}  // namespace
