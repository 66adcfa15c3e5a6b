// Loading the configuration with the full embedded catalogs and no user files, as every process does.
#include <benchmark/benchmark.h>

#include "config/presets.h"
#include "config/zunta_config.h"

namespace {

void BM_ConfigLoadCatalogsOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto config = zunta::config::ZuntaConfig::load(zunta::config::UserTexts{});
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ConfigLoadCatalogsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
