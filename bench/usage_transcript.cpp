// The transcript reader over generated transcripts: the line walk with the "usage" pre-filter,
// a full read (parsing the surviving lines), a read from the middle, and the last reply of a
// long file.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "bench_support.h"
#include "usage/claude_transcript.h"

namespace {

using zunta::usage::ClaudeTranscript;
namespace fs = std::filesystem;

// The two generated files and their exact sizes. `scratch` comes before `folder`, which is
// initialized from it.
struct Transcripts {
  zunta::bench::BenchFolder scratch;
  fs::path folder = scratch.path();
  fs::path big;    // ~50 MB
  fs::path large;  // ~20 MB
  uint64_t bigSize = 0, largeSize = 0;

  Transcripts() {
    big = folder / "big.jsonl";
    large = folder / "large.jsonl";
    // 50u << 20 is 52,428,800 bytes and 20u << 20 is 20,971,520; the files end slightly above
    // that.
    bigSize = generate(big, 50u << 20);
    largeSize = generate(large, 20u << 20);
  }

  // A mix like a real session: prompts, tool results, assistant replies with usage.
  static uint64_t generate(const fs::path& file, uint64_t bytes) {
    std::ofstream out(file, std::ios::binary);
    const std::string text(1800, 'x'), result(4200, 'r');
    uint64_t written = 0;
    // The size is checked before each turn and a turn is written whole, so a file ends with a
    // complete line and exceeds `bytes` by less than one turn, which holds 6,600 characters of
    // filler plus its JSON.
    for (int turn = 0; written < bytes; ++turn) {
      const std::string id = "msg_" + std::to_string(turn);
      std::string user = R"({"parentUuid":"p","type":"user","message":{"role":"user","content":")" + text +
                         R"("},"timestamp":"2026-03-01T10:00:00.000Z"})"
                         "\n";
      // The only one of a turn's three lines with a usage object, so two lines in three give the
      // reader nothing to count. Its id carries the turn number and is therefore unique in the
      // file.
      std::string assistant =
          R"({"parentUuid":"p","isSidechain":false,"type":"assistant","message":{"id":")" + id +
          R"(","model":"claude-sonnet-4-6","role":"assistant","content":[{"type":"text","text":")" +
          text.substr(0, 600) +
          R"("}],"usage":{"input_tokens":12,"cache_creation_input_tokens":345,"cache_read_input_tokens":67890,"cache_creation":{"ephemeral_5m_input_tokens":345,"ephemeral_1h_input_tokens":0},"output_tokens":321}},"timestamp":"2026-03-01T10:00:01.123Z"})"
          "\n";
      std::string tool =
          R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":")" + result +
          R"("}]},"timestamp":"2026-03-01T10:00:02.000Z"})"
          "\n";
      out << user << assistant << tool;
      written += user.size() + assistant.size() + tool.size();
    }
    // The real size, not the one asked for: the byte rates and the middle of the file are worked
    // out from it.
    return written;
  }
};

// Both files are written on the first call, before a timed loop begins, and then shared by the
// benchmarks.
Transcripts& transcripts() {
  static Transcripts t;
  return t;
}

// Times the walk and the search without parsing any JSON, as a base to compare the full read with.
void BM_ForEachLineWithFilter(benchmark::State& state) {
  auto& t = transcripts();
  for (auto _ : state) {
    size_t survivors = 0;
    ClaudeTranscript::forEachLine(t.big, 0, [&](std::string_view line) {
      // The length test comes first because it costs next to nothing and spares short lines the
      // search. memmem takes lengths, which a string_view needs as it has no terminating zero.
      if (line.size() >= ClaudeTranscript::kShortestUsageLine &&
          ::memmem(line.data(), line.size(), ClaudeTranscript::usageKey.data(),
                   ClaudeTranscript::usageKey.size()))
        ++survivors;
      // The same answer for each line, whether it passed the filter or not, so that the whole file
      // is walked.
      return true;
    });
    benchmark::DoNotOptimize(survivors);
  }
  // Bytes over all iterations, from which the library works out the throughput.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bigSize));
}
BENCHMARK(BM_ForEachLineWithFilter)->Unit(benchmark::kMillisecond);

void BM_ReadWholeFile(benchmark::State& state) {
  auto& t = transcripts();
  size_t turns = 0;
  // Keeps the count of the last read, shown below as a counter; each iteration reads the same
  // file, so the counts agree.
  for (auto _ : state) turns = ClaudeTranscript::read(t.big, 0).turns.size();
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * t.bigSize));
  state.counters["turns"] = static_cast<double>(turns);
}
BENCHMARK(BM_ReadWholeFile)->Unit(benchmark::kMillisecond);

void BM_ReadFromMiddle(benchmark::State& state) {
  auto& t = transcripts();
  const uint64_t middle = t.bigSize / 2;  // usually inside a line: the first piece is not a whole line
  for (auto _ : state) benchmark::DoNotOptimize(ClaudeTranscript::read(t.big, middle));
  // Counts only the part from `middle` on: for a file of 101 bytes the middle is 50 and 51 bytes
  // are counted.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * (t.bigSize - middle)));
}
BENCHMARK(BM_ReadFromMiddle)->Unit(benchmark::kMillisecond);

// Runs on the smaller file and reports microseconds; no byte rate is set, so the figure is the
// time of one call.
void BM_LastTurn(benchmark::State& state) {
  auto& t = transcripts();
  for (auto _ : state) benchmark::DoNotOptimize(ClaudeTranscript::lastTurn(t.large));
}
BENCHMARK(BM_LastTurn)->Unit(benchmark::kMicrosecond);

}  // namespace
