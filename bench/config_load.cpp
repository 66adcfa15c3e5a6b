// Loading the configuration with the full embedded catalogs and no user files, as every process does.
// The second figure is what a load costs when the catalogs must be parsed from their TOML texts (a stale
// compiled-in snapshot): the reason the snapshot exists.
#include <benchmark/benchmark.h>

#include "config/entry_decoding.h"
#include "config/presets.h"
#include "config/zunta_config.h"

namespace {

using namespace zunta::config;

void BM_ConfigLoadCatalogsOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto config = ZuntaConfig::load(UserTexts{});
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ConfigLoadCatalogsOnly)->Unit(benchmark::kMillisecond);

void BM_ConfigLoadWithUserFiles(benchmark::State& state) {
  UserTexts texts;
  texts.agents =
      "[agents.claude]\nargs = ['--verbose']\n[agents.meu]\ncmd = 'meu'\nbusy = 'ocupado|trabalhando'\n";
  texts.providers =
      "[providers.meu-proxy]\nname = 'Meu proxy'\n[providers.meu-proxy.for.claude]\nenv = { K = 'env:K' }\n";
  texts.mcp = "[mcp.github]\ncommand = 'npx'\nenv = { T = 'keychain:zunta/mcp-github' }\n";
  for (auto _ : state) {
    auto config = ZuntaConfig::load(texts);
    benchmark::DoNotOptimize(config);
  }
}
BENCHMARK(BM_ConfigLoadWithUserFiles)->Unit(benchmark::kMillisecond);

void BM_ParsingTheCatalogTexts(benchmark::State& state) {
  for (auto _ : state) {
    auto agents = decodeAgents(Presets::agents(), "agents");
    auto providers = decodeProviders(Presets::providers(), "providers");
    auto themes = decodeThemes(Presets::themes(), "themes");
    auto compressors = decodeCompressors(Presets::compressors(), "compressors");
    auto teams = decodeTeams(Presets::teams(), "teams");
    benchmark::DoNotOptimize(agents);
    benchmark::DoNotOptimize(providers);
    benchmark::DoNotOptimize(themes);
    benchmark::DoNotOptimize(compressors);
    benchmark::DoNotOptimize(teams);
  }
}
BENCHMARK(BM_ParsingTheCatalogTexts)->Unit(benchmark::kMillisecond);

}  // namespace
