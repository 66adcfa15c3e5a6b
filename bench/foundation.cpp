// Costs of the foundation helpers that run on every pane capture and every tool call.
#include <benchmark/benchmark.h>

#include "foundation/shell.h"
#include "foundation/slug.h"
#include "foundation/text.h"
#include "foundation/time_text.h"
#include "teams/composition.h"

namespace {
using namespace zunta::foundation;

// About a screenful of pane output with accents, emoji and a few broken bytes.
std::string paneCapture() {
  std::string text;
  for (int i = 0; i < 200; ++i)
    text += "linha " + std::to_string(i) + ": ação concluída ✅ \xF0\x9F\x91\x8D tudo ok\n";
  text += "\xFF\xFE broken";
  return text;
}

void BM_SanitizeUtf8(benchmark::State& state) {
  const std::string text = paneCapture();
  for (auto _ : state) benchmark::DoNotOptimize(sanitizeUtf8(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_SanitizeUtf8);

void BM_GraphemeCount(benchmark::State& state) {
  const std::string text = paneCapture();
  for (auto _ : state) benchmark::DoNotOptimize(graphemeCount(text));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_GraphemeCount);

void BM_SlugSummary(benchmark::State& state) {
  for (auto _ : state) {
    benchmark::DoNotOptimize(Slug::summary("Por favor, corrige o bug do login na tela de cadastro", 5, 32));
  }
}
BENCHMARK(BM_SlugSummary);

void BM_DatabaseTime(benchmark::State& state) {
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) benchmark::DoNotOptimize(parseDatabaseTime(databaseTime(now)));
}
BENCHMARK(BM_DatabaseTime);

// The fixed cost of one external tool call (spawn, pipes, reap).
void BM_ShellRunTrue(benchmark::State& state) {
  Shell::run(zunta::teams::processHost(), "/bin/true",
             {});  // the search path is computed once, outside the loop
  for (auto _ : state) benchmark::DoNotOptimize(Shell::run(zunta::teams::processHost(), "/bin/true", {}));
}
BENCHMARK(BM_ShellRunTrue)->Unit(benchmark::kMicrosecond);

}  // namespace
