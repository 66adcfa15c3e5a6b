// The compiled-in snapshot of the catalogs must equal what decoding the embedded texts gives.
// ZUNTA_UPDATE_SNAPSHOT=1 zunta_config_tests --gtest_filter='CatalogSnapshot.*' rewrites it after a
// catalog changes (a stale snapshot is never used: the loader then decodes the text itself).
#include "config/catalog_snapshot.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>

#include "config/entry_decoding.h"
#include "config/presets.h"
#include "support/support.h"

namespace zunta::config {
namespace {

std::string cpp(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '\\' || c == '"') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      out += fmt::format("\\{:03o}", c);
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}
std::string cpp(bool value) {
  return value ? "true" : "false";
}
std::string cpp(long long value) {
  return fmt::format("{}LL", value);
}
std::string cpp(double value) {
  return fmt::format("{:.17g}", value);
}
std::string cpp(const std::vector<std::string>& list) {
  std::string out = "V{";
  for (std::size_t i = 0; i < list.size(); ++i) out += (i ? ", " : "") + cpp(list[i]);
  return out + "}";
}
std::string cpp(const std::map<std::string, std::string>& table) {
  std::string out = "M{";
  bool first = true;
  for (const auto& [key, value] : table) {
    out += (first ? "{" : ", {") + cpp(key) + ", " + cpp(value) + "}";
    first = false;
  }
  return out + "}";
}
std::string cpp(StatusMode v) {
  return "StatusMode::" + std::string(toString(v));
}
std::string cpp(PromptVia v) {
  return "PromptVia::" + std::string(toString(v));
}
std::string cpp(McpAdapter v) {
  return "McpAdapter::" + std::string(toString(v));
}
std::string cpp(foundation::TrustAdapter v) {
  return "foundation::TrustAdapter::" + std::string(foundation::TrustPresets::name(v));
}
std::string cpp(const ModelConfigTarget& v) {
  return "ModelConfigTarget{" + cpp(v.env) + ", " + cpp(v.key) + "}";
}
std::string cpp(ThemeDefinition::Appearance v) {
  return "ThemeDefinition::Appearance::" + std::string(toString(v));
}
std::string cpp(WorktreePolicy v) {
  return "WorktreePolicy::" + std::string(toString(v));
}
std::string cpp(TeamEdgeKind v) {
  return "TeamEdgeKind::" + std::string(toString(v));
}

template <class T>
void set(std::string& out, const std::string& indent, const std::string& lvalue,
         const std::optional<T>& value) {
  if (value) out += indent + lvalue + " = " + cpp(*value) + ";\n";
}

void emit(std::string& out, const AgentEntry& e) {
  const std::string in = "    ";
  set(out, in, "e.name", e.name);
  set(out, in, "e.cmd", e.cmd);
  set(out, in, "e.prompt", e.prompt);
  set(out, in, "e.promptVia", e.promptVia);
  set(out, in, "e.fresh", e.fresh);
  set(out, in, "e.assignId", e.assignId);
  set(out, in, "e.fork", e.fork);
  set(out, in, "e.resume", e.resume);
  set(out, in, "e.continueArgs", e.continueArgs);
  set(out, in, "e.model", e.model);
  set(out, in, "e.args", e.args);
  set(out, in, "e.env", e.env);
  set(out, in, "e.status", e.status);
  set(out, in, "e.hooks", e.hooks);
  set(out, in, "e.mcp", e.mcp);
  set(out, in, "e.busy", e.busy);
  set(out, in, "e.waiting", e.waiting);
  set(out, in, "e.resumeMissing", e.resumeMissing);
  set(out, in, "e.idleAfter", e.idleAfter);
  set(out, in, "e.version", e.version);
  set(out, in, "e.install", e.install);
  set(out, in, "e.update", e.update);
  set(out, in, "e.enabled", e.enabled);
  set(out, in, "e.title", e.title);
  set(out, in, "e.titleModel", e.titleModel);
  set(out, in, "e.terminalTitle", e.terminalTitle);
  set(out, in, "e.trust", e.trust);
  set(out, in, "e.modelConfig", e.modelConfig);
  set(out, in, "e.models", e.models);
  set(out, in, "e.nativeProvider", e.nativeProvider);
}

void emit(std::string& out, const ProviderEntry& e) {
  const std::string in = "    ";
  set(out, in, "e.name", e.name);
  set(out, in, "e.env", e.env);
  set(out, in, "e.args", e.args);
  set(out, in, "e.models", e.models);
  set(out, in, "e.agents", e.agents);
  if (e.variants) {
    out += in + "e.variants.emplace();\n";
    for (const auto& [agent, v] : *e.variants) {
      out += in + "{\n" + in + "  auto& v = (*e.variants)[" + cpp(agent) + "];\n";
      set(out, in + "  ", "v.env", v.env);
      set(out, in + "  ", "v.args", v.args);
      set(out, in + "  ", "v.modelPrefix", v.modelPrefix);
      out += in + "}\n";
    }
  }
  set(out, in, "e.enabled", e.enabled);
}

void emit(std::string& out, const ThemeEntry& e) {
  const std::string in = "    ";
  set(out, in, "e.name", e.name);
  set(out, in, "e.appearance", e.appearance);
  set(out, in, "e.accent", e.accent);
  set(out, in, "e.background", e.background);
  set(out, in, "e.foreground", e.foreground);
  set(out, in, "e.cursor", e.cursor);
  set(out, in, "e.selection", e.selection);
  set(out, in, "e.ansi", e.ansi);
  set(out, in, "e.enabled", e.enabled);
  set(out, in, "e.base", e.base);
}

void emit(std::string& out, const CompressorEntry& e) {
  const std::string in = "    ";
  set(out, in, "e.name", e.name);
  set(out, in, "e.cmd", e.cmd);
  set(out, in, "e.args", e.args);
  set(out, in, "e.env", e.env);
  set(out, in, "e.install", e.install);
  set(out, in, "e.statsArgs", e.statsArgs);
  set(out, in, "e.statsBefore", e.statsBefore);
  set(out, in, "e.statsAfter", e.statsAfter);
  if (e.variants) {
    out += in + "e.variants.emplace();\n";
    for (const auto& [agent, v] : *e.variants) {
      const std::string vin = in + "  ";
      out += in + "{\n" + vin + "auto& v = (*e.variants)[" + cpp(agent) + "];\n";
      set(out, vin, "v.url", v.url);
      set(out, vin, "v.urlEnv", v.urlEnv);
      set(out, vin, "v.urlArg", v.urlArg);
      set(out, vin, "v.defaultArgs", v.defaultArgs);
      set(out, vin, "v.upstream", v.upstream);
      set(out, vin, "v.upstreamStrip", v.upstreamStrip);
      set(out, vin, "v.blockedEnv", v.blockedEnv);
      out += in + "}\n";
    }
  }
  set(out, in, "e.enabled", e.enabled);
}

void emit(std::string& out, const TeamEntry& e) {
  const std::string in = "    ";
  set(out, in, "e.name", e.name);
  set(out, in, "e.description", e.description);
  if (e.roles) {
    out += in + "e.roles.emplace();\n";
    for (const auto& [id, r] : *e.roles) {
      const std::string rin = in + "  ";
      out += in + "{\n" + rin + "auto& r = (*e.roles)[" + cpp(id) + "];\n";
      set(out, rin, "r.name", r.name);
      set(out, rin, "r.responsibilities", r.responsibilities);
      set(out, rin, "r.agent", r.agent);
      set(out, rin, "r.provider", r.provider);
      set(out, rin, "r.model", r.model);
      set(out, rin, "r.compressor", r.compressor);
      set(out, rin, "r.isOrchestrator", r.isOrchestrator);
      set(out, rin, "r.worktree", r.worktree);
      set(out, rin, "r.shareWorktreeWith", r.shareWorktreeWith);
      set(out, rin, "r.autoStart", r.autoStart);
      set(out, rin, "r.canvasX", r.canvasX);
      set(out, rin, "r.canvasY", r.canvasY);
      out += in + "}\n";
    }
  }
  if (e.edges) {
    out += in + "e.edges.emplace();\n";
    for (const auto& edge : *e.edges) {
      const std::string ein = in + "  ";
      out += in + "{\n" + ein + "TeamEdgeEntry& x = e.edges->emplace_back();\n";
      set(out, ein, "x.from", edge.from);
      set(out, ein, "x.to", edge.to);
      set(out, ein, "x.kind", edge.kind);
      out += in + "}\n";
    }
  }
  set(out, in, "e.enabled", e.enabled);
}

template <class Entry>
void emitKind(std::string& out, const std::string& function, const std::string& type, std::string_view text,
              const std::map<std::string, Entry>& entries) {
  out += "std::optional<std::map<std::string, " + type + ">> " + function + "(std::string_view text) {\n";
  out +=
      fmt::format("  if (text.size() != {} || catalogFingerprint(text) != {:#x}ULL) return std::nullopt;\n",
                  text.size(), catalogFingerprint(text));
  out += "  std::map<std::string, " + type + "> entries;\n";
  for (const auto& [id, entry] : entries) {
    out += "  {\n    " + type + "& e = entries[" + cpp(id) + "];\n";
    emit(out, entry);
    out += "  }\n";
  }
  out += "  return entries;\n}\n\n";
}

std::string snapshotSource() {
  std::string out =
      "// Generated from the embedded catalogs by the CatalogSnapshot test "
      "(ZUNTA_UPDATE_SNAPSHOT=1); do not edit.\n"
      "// clang-format off\n#include \"config/catalog_snapshot.h\"\n\nnamespace zunta::config {\nnamespace "
      "{\n"
      "using V = std::vector<std::string>;\nusing M = std::map<std::string, std::string>;\n}  // "
      "namespace\n\n";
  emitKind(out, "snapshotAgents", "AgentEntry", Presets::agents(), decodeAgents(Presets::agents(), "agents"));
  emitKind(out, "snapshotProviders", "ProviderEntry", Presets::providers(),
           decodeProviders(Presets::providers(), "providers"));
  emitKind(out, "snapshotThemes", "ThemeEntry", Presets::themes(), decodeThemes(Presets::themes(), "themes"));
  emitKind(out, "snapshotCompressors", "CompressorEntry", Presets::compressors(),
           decodeCompressors(Presets::compressors(), "compressors"));
  emitKind(out, "snapshotTeams", "TeamEntry", Presets::teams(), decodeTeams(Presets::teams(), "teams"));
  out += "}  // namespace zunta::config\n";
  return out;
}

TEST(CatalogSnapshot, EqualsTheDecodedEmbeddedCatalogs) {
  if (std::getenv("ZUNTA_UPDATE_SNAPSHOT")) {
    testing::writeText(std::filesystem::path(ZUNTA_SOURCE_DIR) / "core/config/catalog_snapshot_data.cpp",
                       snapshotSource());
    GTEST_SKIP() << "snapshot rewritten; rebuild";
  }
  const char* stale =
      "the snapshot is stale: run ZUNTA_UPDATE_SNAPSHOT=1 zunta_config_tests "
      "--gtest_filter='CatalogSnapshot.*' and rebuild";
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
