/*
 * Turns a compressor entry, in which each key may be absent, into a definition with its required
 * texts present, and lists the agents such a definition covers. The command is checked first and
 * each variant before it is copied, so the first problem throws ConfigError and the caller never
 * receives a partly filled definition. Absent lists and tables become empty ones, while settings
 * that are optional in the definition stay absent. The entry's `enabled` is neither read nor
 * carried over here.
 */
#include "config/compressor_definition.h"

#include "foundation/config_error.h"
#include "foundation/regex.h"

namespace zunta::config {

// Ascending because std::map iterates in key order; an unordered container would need a sort here.
std::vector<std::string> CompressorDefinition::supportedAgents() const {
  std::vector<std::string> ids;
  for (const auto& [agent, variant] : variants) ids.push_back(agent);
  return ids;
}

CompressorDefinition CompressorEntry::resolved(const std::string& id,
                                               const foundation::Regex::Known& known) const {
  const std::string section = "compressors." + id;
  if (!cmd || cmd->empty()) throw ConfigError::missingField(section, "cmd");
  CompressorDefinition compressor;
  if (variants) {
    for (const auto& [agent, entry] : *variants) {
      // For id "x" and agent "y" the errors name "compressors.x.for.y", the path of the table in
      // the TOML text.
      const std::string variantSection = section + ".for." + agent;
      if (!entry.url || entry.url->empty()) throw ConfigError::missingField(variantSection, "url");
      // One of three keys must be there besides the url. A url_arg is enough by itself once its
      // pattern compiles; without it, a url_env or a non-empty default_args is needed, so
      // `default_args = []` alone counts as missing.
      if (entry.urlArg) {
        if (!foundation::Regex::compiles(*entry.urlArg, known))
          throw ConfigError::invalidRegex(variantSection, "url_arg", *entry.urlArg);
      } else if (!entry.urlEnv && (!entry.defaultArgs || entry.defaultArgs->empty())) {
        throw ConfigError::missingField(variantSection, "url_env, url_arg ou default_args");
      }
      CompressorVariant variant;
      variant.url = *entry.url;
      variant.urlEnv = entry.urlEnv;
      variant.urlArg = entry.urlArg;
      variant.defaultArgs = entry.defaultArgs.value_or(std::vector<std::string>{});
      variant.upstream = entry.upstream.value_or(std::vector<std::string>{});
      variant.upstreamStrip = entry.upstreamStrip;
      variant.blockedEnv = entry.blockedEnv.value_or(std::vector<std::string>{});
      compressor.variants.emplace(agent, std::move(variant));
    }
  }
  compressor.id = id;
  compressor.name = name.value_or(id);
  compressor.cmd = *cmd;
  compressor.args = args.value_or(std::vector<std::string>{});
  compressor.env = env.value_or(std::map<std::string, std::string>{});
  compressor.install = install;
  compressor.statsArgs = statsArgs.value_or(std::vector<std::string>{});
  compressor.statsBefore = statsBefore;
  compressor.statsAfter = statsAfter;
  return compressor;
}

}  // namespace zunta::config
