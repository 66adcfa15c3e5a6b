// Decoding of the providers, compressors and MCP server texts.
#include "config/entry_decoding.h"
#include "config/toml_reader.h"

namespace zunta::config {
namespace {

// The per-agent `[<entry>.for.<agent>]` tables of an entry, each decoded by `decode`.
template <class Variant, class Decode>
void decodeVariants(const TomlReader& r, const toml::table& t, const std::string& p,
                    std::optional<std::map<std::string, Variant>>& variants, Decode decode) {
  // The name "for" is used twice, to find the table and to build the path for errors; both must
  // change together.
  const toml::table* tables = r.table(t, "for", p);
  if (!tables) return;
  // Made present before the walk because the lambda writes through it, and so that a `for` table
  // with no agents yields an empty map, distinct from the absent one left by the return above.
  variants.emplace();
  r.eachTable(*tables, TomlReader::join(p, "for"),
              [&](std::string agent, const toml::table& table, const std::string& path) {
                variants->emplace(std::move(agent), decode(r, table, path));
              });
}

// Has the shape decodeVariants calls: reader, table and path in, the variant returned by value.
ProviderVariantEntry decodeProviderVariant(const TomlReader& r, const toml::table& t, const std::string& p) {
  ProviderVariantEntry e;
  e.env = r.stringTable(t, "env", p);
  e.args = r.strings(t, "args", p);
  e.modelPrefix = r.string(t, "model_prefix", p);
  return e;
}

// No key is required at this stage, so an empty table decodes to an entry with everything absent.
ProviderEntry decodeProvider(const TomlReader& r, const toml::table& t, const std::string& p) {
  ProviderEntry e;
  e.name = r.string(t, "name", p);
  e.env = r.stringTable(t, "env", p);
  e.args = r.strings(t, "args", p);
  e.models = r.strings(t, "models", p);
  e.agents = r.strings(t, "agents", p);
  // The variant type is deduced from `e.variants`, so the decoder passed must return that same
  // type. An exception from one variant abandons the whole entry.
  decodeVariants(r, t, p, e.variants, decodeProviderVariant);
  e.enabled = r.boolean(t, "enabled", p);
  return e;
}

// Checks types only. A missing url, or a url_arg that does not compile, passes through here and is
// refused by CompressorEntry::resolved.
CompressorVariantEntry decodeCompressorVariant(const TomlReader& r, const toml::table& t,
                                               const std::string& p) {
  CompressorVariantEntry e;
  e.url = r.string(t, "url", p);
  e.urlEnv = r.string(t, "url_env", p);
  e.urlArg = r.string(t, "url_arg", p);
  e.defaultArgs = r.strings(t, "default_args", p);
  e.upstream = r.strings(t, "upstream", p);
  e.upstreamStrip = r.string(t, "upstream_strip", p);
  e.blockedEnv = r.strings(t, "blocked_env", p);
  return e;
}

// A missing cmd is likewise accepted here and refused on resolving, which lets an entry be decoded
// without being complete.
CompressorEntry decodeCompressor(const TomlReader& r, const toml::table& t, const std::string& p) {
  CompressorEntry e;
  e.name = r.string(t, "name", p);
  e.cmd = r.string(t, "cmd", p);
  e.args = r.strings(t, "args", p);
  e.env = r.stringTable(t, "env", p);
  e.install = r.string(t, "install", p);
  e.statsArgs = r.strings(t, "stats_args", p);
  e.statsBefore = r.string(t, "stats_before", p);
  e.statsAfter = r.string(t, "stats_after", p);
  decodeVariants(r, t, p, e.variants, decodeCompressorVariant);
  // CompressorDefinition has no such field, so whoever honours this switch must read it from the
  // entry.
  e.enabled = r.boolean(t, "enabled", p);
  return e;
}

McpEntry decodeMcpEntry(const TomlReader& r, const toml::table& t, const std::string& p) {
  McpEntry e;
  e.name = r.string(t, "name", p);
  // Stays absent when not written; McpEntry::resolved then picks the transport from whether a url
  // is present.
  e.transport = r.word<McpServer::Transport>(t, "transport", p, transportFrom, "stdio, http ou sse");
  e.command = r.string(t, "command", p);
  e.args = r.strings(t, "args", p);
  // Kept as plain text, like the headers below; McpEntry::resolved is what parses both into
  // SecretValue.
  e.env = r.stringTable(t, "env", p);
  e.url = r.string(t, "url", p);
  e.headers = r.stringTable(t, "headers", p);
  e.agents = r.strings(t, "agents", p);
  e.projects = r.strings(t, "projects", p);
  e.enabled = r.boolean(t, "enabled", p);
  return e;
}

}  // namespace

std::map<std::string, ProviderEntry> decodeProviders(std::string_view text, const std::string& file) {
  return decodeTables<ProviderEntry>(text, file, "providers", decodeProvider);
}

// "compressors" is also the prefix CompressorEntry::resolved gives its errors, so renaming the
// table means changing both.
std::map<std::string, CompressorEntry> decodeCompressors(std::string_view text, const std::string& file) {
  return decodeTables<CompressorEntry>(text, file, "compressors", decodeCompressor);
}

// The same pairing holds for "mcp" and the section named by McpEntry::resolved.
std::map<std::string, McpEntry> decodeMcp(std::string_view text, const std::string& file) {
  return decodeTables<McpEntry>(text, file, "mcp", decodeMcpEntry);
}

}  // namespace zunta::config
