// The loader: catalogs and user texts decoded, merged and resolved in a fixed order.
#include "config/zunta_config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "config/catalog_snapshot.h"
#include "config/entry_decoding.h"
#include "config/presets.h"
#include "foundation/paths.h"
#include "foundation/text.h"

namespace zunta::config {
namespace {

using Origin = ConfigIssue::Origin;

// An absent text gives an empty map, so the merging code needs no case for a missing user file.
// Nothing here catches what decode throws: a text that does not parse ends the whole load, while a
// single bad entry only becomes an issue in resolveInto.
template <class Entry>
std::map<std::string, Entry> decodeIf(const std::optional<std::string>& text, const std::string& file,
                                      std::map<std::string, Entry> (*decode)(std::string_view,
                                                                             const std::string&)) {
  if (!text) return {};
  return decode(*text, file);
}

template <class Entry>
std::set<std::string> keysOf(const std::map<std::string, Entry>& entries) {
  std::set<std::string> keys;
  for (const auto& [id, entry] : entries) keys.insert(id);
  return keys;
}

// The set holds each id once and in sorted order, which also fixes the order of the issues within
// a kind: catalog ids a and c with user ids b and c give a, b, c.
template <class Entry>
std::set<std::string> unionOf(const std::map<std::string, Entry>& a, const std::map<std::string, Entry>& b) {
  std::set<std::string> ids = keysOf(a);
  for (const auto& [id, entry] : b) ids.insert(id);
  return ids;
}

// At least one flag must be true, as (false, false) would read as user. Callers keep to this by
// taking their ids from the union of both maps.
Origin originOf(bool inPreset, bool inUser) {
  if (inPreset && inUser) return Origin::both;
  return inPreset ? Origin::preset : Origin::user;
}

// A disabled entry is dropped silently; a failing one becomes an issue and is left out. Entries
// with patterns take the texts known to compile.
template <class Entry, class Definition>
void resolveInto(const std::string& kind, const std::string& id, const Entry& entry, Origin origin,
                 std::map<std::string, Definition>& out, std::vector<ConfigIssue>& issues,
                 const foundation::Regex::Known& known) {
  // Tested before resolving, so a disabled entry whose fields would not resolve leaves no issue
  // behind.
  if (entry.enabled == false) return;
  try {
    // Chosen at compile time for each entry type: one whose resolved accepts the known patterns
    // gets them, and for the rest the argument goes unused.
    if constexpr (requires { entry.resolved(id, known); })
      out.emplace(id, entry.resolved(id, known));
    else
      out.emplace(id, entry.resolved(id));
  } catch (const ConfigError& error) {
    // The issue is keyed by kind and id, so theme x is reported as "themes.x". Only ConfigError is
    // handled this way; other exceptions leave the loader.
    issues.push_back({kind + "." + id, error.what(), origin});
  }
}

template <class Entry, class Definition>
void processMerged(const std::string& kind, const std::map<std::string, Entry>& preset,
                   const std::map<std::string, Entry>& user, std::map<std::string, Definition>& out,
                   std::vector<ConfigIssue>& issues, const foundation::Regex::Known& known = {}) {
  for (const std::string& id : unionOf(preset, user)) {
    auto p = preset.find(id);
    auto u = user.find(id);
    bool inPreset = p != preset.end(), inUser = u != user.end();
    // An id on one side only is copied as it stands, so a user entry without a catalog counterpart
    // has to resolve from its own fields. The last branch may dereference u because every id of
    // the union is in at least one map.
    Entry entry = inPreset && inUser ? p->second.merged(u->second) : inPreset ? p->second : u->second;
    resolveInto(kind, id, entry, originOf(inPreset, inUser), out, issues, known);
  }
}

// Themes need their own loop because a user theme can name a base, which then takes the place of
// the catalog entry of the same id as the lower layer. The result goes through resolveInto like
// the other kinds.
void processThemes(const std::map<std::string, ThemeEntry>& preset,
                   const std::map<std::string, ThemeEntry>& user, std::map<std::string, ThemeDefinition>& out,
                   std::vector<ConfigIssue>& issues) {
  for (const std::string& id : unionOf(preset, user)) {
    auto p = preset.find(id);
    auto u = user.find(id);
    bool inPreset = p != preset.end(), inUser = u != user.end();
    ThemeEntry entry;
    if (inUser) {
      // One level of inheritance: the base exactly as written, catalog first.
      ThemeEntry lower = inPreset ? p->second : ThemeEntry{};
      // Looking in the catalog first lets a user theme x with base x extend the catalog's x
      // instead of itself. If neither map has the base, lower stays the catalog entry of this id,
      // or an empty one.
      if (const auto& base = u->second.base) {
        if (auto b = preset.find(*base); b != preset.end())
          lower = b->second;
        else if (auto ub = user.find(*base); ub != user.end())
          lower = ub->second;
      }
      entry = lower.merged(u->second);
    } else {
      entry = p->second;
    }
    resolveInto("themes", id, entry, originOf(inPreset, inUser), out, issues, {});
  }
}

// For kinds with a single source, where nothing is merged and the caller states the origin for all
// entries.
template <class Entry, class Definition>
void processOneSource(const std::string& kind, const std::map<std::string, Entry>& entries, Origin origin,
                      std::map<std::string, Definition>& out, std::vector<ConfigIssue>& issues,
                      const foundation::Regex::Known& known = {}) {
  for (const auto& [id, entry] : entries) resolveInto(kind, id, entry, origin, out, issues, known);
}

// The patterns of the embedded catalogs: the catalog tests compile every one of them.
foundation::Regex::Known embeddedPatterns(const std::map<std::string, AgentEntry>& agents,
                                          const std::map<std::string, CompressorEntry>& compressors) {
  foundation::Regex::Known known;
  for (const auto& [id, agent] : agents)
    for (const auto* pattern :
         {&agent.busy, &agent.waiting, &agent.ready, &agent.terminalTitle, &agent.resumeMissing})
      if (*pattern) known.insert(**pattern);
  for (const auto& [id, compressor] : compressors)
    if (compressor.variants)
      for (const auto& [agent, variant] : *compressor.variants)
        if (variant.urlArg) known.insert(*variant.urlArg);
  return known;
}

// Being noreturn, it lets readIfPresent go on after an error check without a return of its own.
[[noreturn]] void unreadable(const std::filesystem::path& path, const std::string& why) {
  throw std::runtime_error("Não consegui ler " + path.string() + ": " + why);
}

// A file that does not exist is absent; one that exists must be readable UTF-8.
std::optional<std::string> readIfPresent(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    // ENOTDIR means that a parent in the path is not a folder, so the file cannot exist either.
    // Other errors, such as a denied permission, stop the load rather than pass for a user without
    // settings.
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    unreadable(path, std::strerror(errno));
  }
  std::string content;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // Saved first, since close may overwrite errno.
      int error = errno;
      ::close(fd);
      unreadable(path, std::strerror(error));
    }
    // Zero marks the end of the file. An empty file therefore yields an empty string, not an
    // absent text, and still goes to the decoder.
    if (n == 0) break;
    content.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole content, because a multi-byte character may lie across two buffer reads.
  if (!foundation::isValidUtf8(content)) unreadable(path, "o arquivo não é UTF-8 válido");
  return content;
}

// A catalog comes from the compiled-in snapshot when it is the text the snapshot was made from.
template <class Entry>
std::map<std::string, Entry> catalog(
    std::string_view text, const std::string& file,
    std::optional<std::map<std::string, Entry>> (*snapshot)(std::string_view),
    std::map<std::string, Entry> (*decode)(std::string_view, const std::string&)) {
  if (auto entries = snapshot(text)) return std::move(*entries);
  return decode(text, file);
}

}  // namespace

// Gives entries rather than resolved definitions, so that both load and teamsForProject can merge
// other entries into them.
std::map<std::string, TeamEntry> catalogTeams() {
  return catalog(Presets::teams(), "presets/teams.toml", snapshotTeams, decodeTeams);
}

// With the error_code overload, a path that cannot be examined counts as not existing instead of
// throwing.
bool ZuntaConfig::hasUserFiles(const foundation::ZuntaPaths& paths) {
  std::error_code error;
  for (const auto& file :
       {paths.agentsFile(), paths.providersFile(), paths.themesFile(), paths.mcpFile(), paths.teamsFile()})
    if (std::filesystem::exists(file, error)) return true;
  return false;
}

// Reads all five files before decoding, so an unreadable file is reported ahead of a parse error
// in another. The full paths replace the default names, which lets parse errors show the file's
// location; mcp has no such field.
ZuntaConfig ZuntaConfig::load(const foundation::ZuntaPaths& paths) {
  UserTexts texts;
  texts.agents = readIfPresent(paths.agentsFile());
  texts.providers = readIfPresent(paths.providersFile());
  texts.themes = readIfPresent(paths.themesFile());
  texts.mcp = readIfPresent(paths.mcpFile());
  texts.teams = readIfPresent(paths.teamsFile());
  texts.agentsFileName = paths.agentsFile().string();
  texts.providersFileName = paths.providersFile().string();
  texts.themesFileName = paths.themesFile().string();
  texts.teamsFileName = paths.teamsFile().string();
  return load(texts);
}

// The order of the steps is the order of config.issues: agents, providers, themes, mcp,
// compressors, teams. A ConfigError from a decoder leaves this function and the partly filled
// config is lost.
ZuntaConfig ZuntaConfig::load(const UserTexts& texts) {
  ZuntaConfig config;
  auto presetAgents = catalog(Presets::agents(), "presets/agents.toml", snapshotAgents, decodeAgents);
  auto presetProviders =
      catalog(Presets::providers(), "presets/providers.toml", snapshotProviders, decodeProviders);
  auto presetCompressors =
      catalog(Presets::compressors(), "presets/compressors.toml", snapshotCompressors, decodeCompressors);
  // Needs the compressor catalog too, which is why that is decoded here although its entries are
  // resolved much later. It is built from the catalogs alone, before merging, so a pattern found
  // only in a user's file is not listed as known.
  const foundation::Regex::Known known = embeddedPatterns(presetAgents, presetCompressors);
  auto userAgents = decodeIf(texts.agents, texts.agentsFileName, decodeAgents);
  auto userProviders = decodeIf(texts.providers, texts.providersFileName, decodeProviders);
  processMerged("agents", presetAgents, userAgents, config.agents, config.issues, known);
  processMerged("providers", presetProviders, userProviders, config.providers, config.issues);

  auto presetThemes = catalog(Presets::themes(), "presets/themes.toml", snapshotThemes, decodeThemes);
  auto userThemes = decodeIf(texts.themes, texts.themesFileName, decodeThemes);
  processThemes(presetThemes, userThemes, config.themes, config.issues);

  auto userMcp = decodeIf(texts.mcp, "mcp.toml", decodeMcp);
  processOneSource("mcp", userMcp, Origin::user, config.mcp, config.issues);

  processOneSource("compressors", presetCompressors, Origin::preset, config.compressors, config.issues,
                   known);

  auto presetTeams = catalogTeams();
  auto userTeams = decodeIf(texts.teams, texts.teamsFileName, decodeTeams);
  processMerged("teams", presetTeams, userTeams, config.teams, config.issues);

  config.userAgentIds = keysOf(userAgents);
  config.userProviderIds = keysOf(userProviders);
  config.userThemeIds = keysOf(userThemes);
  config.userTeamIds = keysOf(userTeams);
  return config;
}

}  // namespace zunta::config
