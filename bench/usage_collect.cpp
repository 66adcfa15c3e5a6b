// The usage collector on a real store: one collection with 1, 50 and 5,000 new replies, and a
// collection of 500 sessions whose transcripts have nothing new.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "bench_support.h"
#include "foundation/string_restrict.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "usage/claude_transcript.h"
#include "usage/usage_collector.h"

namespace {

using namespace zunta;
namespace fs = std::filesystem;

// One transcript line, closed by its newline. The number serves as message id and as output
// tokens: reply(7) has the id "msg_7" and 7 output tokens, so no two replies of a transcript share
// an id.
std::string reply(int i) {
  return R"({"type":"assistant","message":{"id":"msg_)" + std::to_string(i) +
         R"(","model":"claude-sonnet-4-6","usage":{"input_tokens":12,"cache_read_input_tokens":6789,"cache_creation":{"ephemeral_5m_input_tokens":345},"output_tokens":)" +
         std::to_string(i) +
         R"(}},"timestamp":"2026-03-01T10:00:01.123Z"})"
         "\n";
}

// A store and a transcript folder of its own for each benchmark. The order of the members matters:
// `folder` comes from `scratch`, `paths` from `folder`, and `store` and `prices` are loaded from
// `paths`. CLAUDE_CONFIG_DIR points into the same scratch folder, where session() writes the
// transcripts.
struct Bench {
  bench::BenchFolder scratch;
  fs::path folder;
  foundation::ZuntaPaths paths;
  store::ZuntaStore store;
  usage::PriceTable prices;
  foundation::Environment environment;

  Bench()
      : folder(scratch.path()),
        paths{folder / "config", folder / "state"},
        store(store::ZuntaStore::open(paths)),
        prices(usage::PriceTable::load(paths)),
        environment{{"CLAUDE_CONFIG_DIR", (folder / "claude").string()}} {
    // The project has to be there before session() adds rows that name it.
    store.write([&](store::WriteTransaction& tx) {
      tx.insert(store::Project{
          .id = "p", .name = "p", .path = "/p", .createdAt = std::chrono::system_clock::now()});
    });
  }

  // Adds the session's row and its transcript, tied together by nativeId: for the id "s" that is
  // "conv-s", and the file is conv-s.jsonl. Replies are numbered from 0.
  store::Session session(const std::string& id, int replies) {
    store::NewSession fields{.id = id,
                             .projectId = "p",
                             .name = id,
                             .agent = "claude",
                             .worktreePath = "/w",
                             .tmuxName = "zunta_" + id,
                             .nativeId = "conv-" + id,
                             .createdAt = std::chrono::system_clock::now()};
    auto session = store::Session::create(fields);
    store.write([&](store::WriteTransaction& tx) { tx.insert(session); });
    const auto file = folder / "claude" / "projects" / "-p" / ("conv-" + id + ".jsonl");
    fs::create_directories(file.parent_path());
    // The stream is closed on return, so the whole transcript is on disk before a collector reads
    // it.
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < replies; ++i) out << reply(i);
    return session;
  }
  // Takes back what a collection stored, rows and read positions together, so that the next one
  // meets the same transcript as new.
  void forget() {
    store.write([](store::WriteTransaction& tx) {
      tx.execute(R"(DELETE FROM "usage")");
      tx.execute(R"(DELETE FROM "transcriptOffset")");
    });
  }
};

// The argument is the number of replies in the one transcript. forget() runs with the clock paused
// before each collection; without it only the first iteration would find new replies.
void BM_CollectNewReplies(benchmark::State& state) {
  Bench bench;
  const auto session = bench.session("s", static_cast<int>(state.range(0)));
  usage::UsageCollector collector(bench.store, bench.prices, bench.environment);
  for (auto _ : state) {
    state.PauseTiming();
    bench.forget();
    state.ResumeTiming();
    // The collector answers how many new replies it took, which has to be all of them.
    if (collector.collect(session) != state.range(0)) state.SkipWithError("wrong count");
  }
  // Items are replies, so the rate reads as replies per second and can be compared between 1, 50
  // and 5,000.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CollectNewReplies)->Arg(1)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond);

// Sessions "s0" to "s499", three replies each.
void fiveHundredSessions(Bench& bench) {
  for (int i = 0; i < 500; ++i) {
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
    bench.session("s" + std::to_string(i), 3);
    ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
  }
}

void BM_CollectAllNothingNew(benchmark::State& state) {
  Bench bench;
  fiveHundredSessions(bench);
  usage::UsageCollector collector(bench.store, bench.prices, bench.environment);
  // This untimed collection takes in the 1,500 replies (500 sessions with 3 each), so each timed
  // one has to answer 0.
  collector.collectAll();
  for (auto _ : state)
    if (collector.collectAll() != 0) state.SkipWithError("found new rows");
  // Items are sessions here, not replies.
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_CollectAllNothingNew)->Unit(benchmark::kMillisecond);

// What collectAll cannot avoid: finding and measuring each transcript.
void BM_StatFiveHundredTranscripts(benchmark::State& state) {
  Bench bench;
  fiveHundredSessions(bench);
  for (auto _ : state)
    for (int i = 0; i < 500; ++i) {
      // The name has to match the nativeId that session() gives: session "s7" has "conv-s7".
      // Finding the file by its conversation id is timed together with measuring it.
      auto file = usage::ClaudeTranscript::file(bench.environment, "conv-s" + std::to_string(i));
      std::error_code error;
      // The overload with an error code reports a failure without throwing.
      benchmark::DoNotOptimize(fs::file_size(*file, error));
    }
}
BENCHMARK(BM_StatFiveHundredTranscripts)->Unit(benchmark::kMillisecond);

}  // namespace
