// Reports over a year of history: 5,000 sessions (one in ten imported, without status events), 500,000
// status events and 1,000,000 usage rows, spread evenly over the twelve months before now. Timed: the
// builder alone for the last whole month and week, and `zunta report --month` / `--week` (previous
// whole period) as a user runs them, store opening and usage collection included.
// Target: a month under 1 s; a week less than a month.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench_support.h"
#include "foundation/shell.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"
#include "store/zunta_store.h"
#include "teams/composition.h"
#include "usage/report_service.h"

// GCC 12 warns about members left out of designated initializers.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace {

using namespace zunta;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using bench::sessionId;
using store::SessionStatus;

constexpr int sessionCount = 5'000;
constexpr int importedEvery = 10;                    // sessions 0, 10, 20... are imported
constexpr int eventsPerSession = 111;                // measured sessions: 4,500 × 111 ≈ 500,000
constexpr int usagePerSession = 200;                 // 1,000,000
// 525,600 minutes. Divided by 5,000 in whole minutes that is 105; in whole hours, 8,760 / 5,000
// would give 1 and squeeze all sessions into 208 days.
constexpr std::chrono::minutes history = 365 * 24h;  // minutes, so a 5,000th of it keeps its fraction

// Event e takes entry e % 5. The 111 events of a session go round 22 times and end on one more
// working.
const SessionStatus cycle[] = {SessionStatus::working, SessionStatus::waiting, SessionStatus::working,
                               SessionStatus::review, SessionStatus::idle};
// Usage row u of session n takes entry (n + u) % 4, so each session spreads its 200 rows evenly,
// 50 to a model.
const char* models[] = {"claude-sonnet-4-6", "claude-opus-4-5", "claude-haiku-4-5", "gpt-5"};

// A store filled once, on construction, and afterwards reached through paths. The benchmarks open
// it again for themselves, in this process or in a child. events and usage count the rows as they
// are inserted.
struct Database {
  bench::BenchFolder folder;
  // Reads folder, so it must be declared after it.
  fs::path root = folder.path();
  foundation::ZuntaPaths paths;
  int64_t events = 0, usage = 0;

  Database() {
    paths.configDir = root / "config";
    paths.stateDir = root / "state";
    // Left empty: the command's usage collection finds no Claude transcripts here, and its report
    // rests on the rows inserted below.
    fs::create_directories(root / "claude" / "projects");
    auto store = store::ZuntaStore::open(paths);
    const auto start = std::chrono::system_clock::now() - history;
    // All rows, about a million and a half, go in through one transaction instead of one for each
    // session.
    store.write([&](store::WriteTransaction& tx) {
      // Session n belongs to project n % 40, which gives each project 125 sessions. As 40 is a
      // multiple of both 10 and 4, a project's sessions are either all imported or all measured,
      // and all of one agent: project 3 holds only codex sessions, project 10 only imported claude
      // ones.
      for (int p = 0; p < 40; ++p)
        tx.insert(store::Project{.id = "project-" + std::to_string(p),
                                 .name = "projeto " + std::to_string(p),
                                 .path = "/p/" + std::to_string(p),
                                 .createdAt = start});
      for (int n = 0; n < sessionCount; ++n) {
        const bool imported = n % importedEvery == 0;
        // each session lives about three days, a new one every 105 minutes
        const auto created = start + n * (history / sessionCount);
        auto session = store::Session::create(
            {.id = sessionId(n),
             .projectId = "project-" + std::to_string(n % 40),
             .name = "sessão " + std::to_string(n),
             .agent = n % 4 == 3 ? "codex" : "claude",
             .worktreePath = "/p/.zunta-worktrees/s" + std::to_string(n),
             .tmuxName = "zunta_" + sessionId(n).substr(0, 8),
             .nativeId = "conv-" + std::to_string(n),
             .status = SessionStatus::idle,
             .quovId = imported ? std::optional<std::string>("quov-" + std::to_string(n)) : std::nullopt,
             .createdAt = created});
        tx.insert(session);
        // The test on imported stands in the loop condition, so an imported session gets no events
        // but still gets its usage rows below. The last event comes 110 × 37 = 4,070 minutes after
        // creation, a little under three days.
        for (int e = 0; !imported && e < eventsPerSession; ++e) {
          auto event = store::SessionEvent::create(session.id, "status", cycle[e % 5], std::nullopt,
                                                   created + e * 37min);
          tx.insert(event);
          ++events;
        }
        // The last row falls 199 × 21 = 4,179 minutes after creation, so usage covers about the
        // same days as the events.
        for (int u = 0; u < usagePerSession; ++u) {
          // The source key joins session id and u, so no two rows share one. The cost runs from
          // 0.01 to 0.07 and starts over every seven rows.
          store::UsageRecord row{.sessionId = session.id,
                                 .agent = session.agent,
                                 .model = models[(n + u) % 4],
                                 .inputTokens = 1200 + u,
                                 .outputTokens = 300 + u,
                                 .cacheRead = 40'000,
                                 .cacheWrite = 2'000,
                                 .costUsd = 0.01 * (1 + u % 7),
                                 .at = created + u * 21min,
                                 .sourceKey = "claude:" + session.id + "-" + std::to_string(u)};
          tx.insert(row);
          ++usage;
        }
      }
    });
  }
};

// Filled at the first call and shared by all the benchmarks here, so the cost of filling it is
// paid once, before any timed loop, and not at all when none of them is run.
Database& database() {
  static Database db;
  return db;
}

// Finds the period that holds the present moment and steps back one: run in March, a month means
// the whole of February. The current period would be cut off at today and grow from run to run.
usage::ReportPeriod previous(usage::ReportPeriod::Kind kind, const usage::ReportCalendar& calendar) {
  return usage::ReportPeriod::containing(std::chrono::system_clock::now(), kind, calendar)
      .shifted(-1, calendar);
}

// Opens the store and works out the period before the loop, so only the building of the report is
// timed.
void builder(benchmark::State& state, usage::ReportPeriod::Kind kind) {
  auto& db = database();
  // The same time zone and locale that command() sets through TZ and LC_ALL, so both cut their
  // months and weeks alike.
  const usage::ReportCalendar calendar("America/Sao_Paulo", "pt_BR");
  const usage::ReportService service(store::ZuntaStore::open(db.paths), calendar);
  const auto period = previous(kind, calendar);
  for (auto _ : state) {
    auto report = service.report(period);
    // A report without data would be quick to build and pass for a good figure.
    if (report.costByModel.empty()) state.SkipWithError("an empty report");
    benchmark::DoNotOptimize(report);
  }
  // Totals of the whole database, not of the reported period.
  state.counters["events"] = static_cast<double>(db.events);
  state.counters["usage"] = static_cast<double>(db.usage);
}
BENCHMARK_CAPTURE(builder, month, usage::ReportPeriod::Kind::month)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(builder, week, usage::ReportPeriod::Kind::week)->Unit(benchmark::kMillisecond);

// Times the whole program as a child process, from its start to the end of its output.
void command(benchmark::State& state, const char* flag) {
  auto& db = database();
  foundation::Shell::Options options;
  options.env = {{"ZUNTA_STATE_DIR", db.paths.stateDir.string()},
                 {"ZUNTA_CONFIG_DIR", db.paths.configDir.string()},
                 {"CLAUDE_CONFIG_DIR", (db.root / "claude").string()},
                 {"HOME", db.root.string()},
                 {"TZ", "America/Sao_Paulo"},
                 {"LC_ALL", "pt_BR.UTF-8"}};
  // One period back, the counterpart of shifted(-1) in previous().
  const std::vector<std::string> args{"report", flag, "--previous", "1"};
  foundation::Shell::run(zunta::teams::processHost(), ZUNTA_BINARY, args,
                         options);  // the first reading of the fresh file warms its cache
  for (auto _ : state) {
    auto result = foundation::Shell::run(zunta::teams::processHost(), ZUNTA_BINARY, args, options);
    // The label is looked for in Portuguese because LC_ALL asks for pt_BR; if its wording changes
    // in the program, this text must follow.
    if (result.status != 0 || result.out.find("modelos:") == std::string::npos) state.SkipWithError("failed");
  }
}
// The work happens in a child, whose processor time isn't counted as this process's own, so wall
// time is the figure to go by.
BENCHMARK_CAPTURE(command, month, "--month")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(command, week, "--week")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
