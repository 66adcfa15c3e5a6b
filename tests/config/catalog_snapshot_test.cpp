// The compiled-in snapshot of the catalogs (written by the build from catalogs/*.toml) must equal what
// decoding the embedded texts gives, and is never used for another text.
#include "config/catalog_snapshot.h"

#include <gtest/gtest.h>

#include "config/entry_decoding.h"
#include "config/presets.h"

namespace zunta::config {
namespace {

TEST(CatalogSnapshot, EqualsTheDecodedEmbeddedCatalogs) {
  const char* stale = "the snapshot was not made from the embedded catalog";
  auto agents = snapshotAgents(Presets::agents());
  ASSERT_TRUE(agents) << stale;
  EXPECT_EQ(*agents, decodeAgents(Presets::agents(), "agents"));
  auto providers = snapshotProviders(Presets::providers());
  ASSERT_TRUE(providers) << stale;
  EXPECT_EQ(*providers, decodeProviders(Presets::providers(), "providers"));
  auto themes = snapshotThemes(Presets::themes());
  ASSERT_TRUE(themes) << stale;
  EXPECT_EQ(*themes, decodeThemes(Presets::themes(), "themes"));
  auto compressors = snapshotCompressors(Presets::compressors());
  ASSERT_TRUE(compressors) << stale;
  EXPECT_EQ(*compressors, decodeCompressors(Presets::compressors(), "compressors"));
  auto teams = snapshotTeams(Presets::teams());
  ASSERT_TRUE(teams) << stale;
  EXPECT_EQ(*teams, decodeTeams(Presets::teams(), "teams"));
}

TEST(CatalogSnapshot, IsNeverUsedForAnotherText) {
  std::string changed(Presets::agents());
  changed += "\n# outro comentário\n";
  EXPECT_FALSE(snapshotAgents(changed));
  EXPECT_FALSE(snapshotCompressors(""));
  EXPECT_NE(catalogFingerprint("ab"), catalogFingerprint("ba"));
}

}  // namespace
}  // namespace zunta::config
