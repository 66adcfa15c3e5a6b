// Writes the compiled-in snapshot of the embedded catalogs: the entries that decoding each catalog text
// gives, as C++ that builds them, one file per kind. A build step runs it with the build folder's path;
// a file whose text is unchanged is left alone so nothing recompiles.
#include <fmt/format.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "config/catalog_snapshot.h"
#include "config/entry_decoding.h"
#include "config/presets.h"
#include "foundation/atomic_file.h"
#include "foundation/trust_presets.h"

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
  set(out, in, "e.ready", e.ready);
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
  set(out, in, "e.gitExclude", e.gitExclude);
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

std::string source(const std::string& body) {
  return "// Generated from the embedded catalogs by the catalog snapshot writer; do not edit.\n"
         "// clang-format off\n#include \"config/catalog_snapshot.h\"\n\nnamespace zunta::config {\n"
         "namespace {\nusing V = std::vector<std::string>;\nusing M = std::map<std::string, std::string>;\n"
         "}  // namespace\n\n" +
         body + "}  // namespace zunta::config\n";
}

void writeIfChanged(const std::filesystem::path& file, const std::string& text) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream current;
  current << in.rdbuf();
  if (in && current.str() == text) return;
  foundation::writeFileAtomically(file, text);
}

template <class Entry>
void write(const std::filesystem::path& folder, const std::string& kind, const std::string& function,
           const std::string& type, std::string_view text, const std::map<std::string, Entry>& entries) {
  std::string body;
  emitKind(body, function, type, text, entries);
  writeIfChanged(folder / ("catalog_snapshot_" + kind + ".cpp"), source(body));
}

}  // namespace
}  // namespace zunta::config

int main(int argc, char** argv) {
  using namespace zunta::config;
  if (argc != 2) {
    std::cerr << "usage: catalog_snapshot_writer FOLDER\n";
    return 64;
  }
  try {
    std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    write(folder, "agents", "snapshotAgents", "AgentEntry", Presets::agents(),
          decodeAgents(Presets::agents(), "agents"));
    write(folder, "providers", "snapshotProviders", "ProviderEntry", Presets::providers(),
          decodeProviders(Presets::providers(), "providers"));
    write(folder, "themes", "snapshotThemes", "ThemeEntry", Presets::themes(),
          decodeThemes(Presets::themes(), "themes"));
    write(folder, "compressors", "snapshotCompressors", "CompressorEntry", Presets::compressors(),
          decodeCompressors(Presets::compressors(), "compressors"));
    write(folder, "teams", "snapshotTeams", "TeamEntry", Presets::teams(),
          decodeTeams(Presets::teams(), "teams"));
  } catch (const std::exception& e) {
    std::cerr << "catalog_snapshot_writer: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
