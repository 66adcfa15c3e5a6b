/*
 * Edits an agent's command line and environment so that it calls a local proxy, and builds the
 * proxy's own launch from the same definitions. The service address that the agent had is picked
 * up while it is overwritten, then handed to the proxy as its upstream. Default arguments go in
 * only when neither an environment variable nor a matching argument did the routing.
 */
#include "session/compressor_routing.h"

#include <algorithm>

#include "foundation/config_error.h"
#include "foundation/regex.h"
#include "session/launch_text.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;

// Rewrites every `key="value"` argument whose key matches the variant's pattern so that it carries
// the proxy's address; answers the value of the last one rewritten, or nothing when none matched.
std::optional<std::string> rewriteAddressArguments(std::vector<std::string>& argv,
                                                   const std::string& keyPattern, const std::string& url,
                                                   bool& routed) {
  // The default time limit per argument; a search that runs out is no match.
  auto compiled = foundation::Regex::compile("^(" + keyPattern + ")=\"?(.*?)\"?$");
  if (!compiled) return std::nullopt;  // a broken pattern only skips the rewrite
  std::optional<std::string> upstream;
  for (auto& arg : argv) {
    auto match = compiled->wholeMatch(arg);
    if (!match) continue;
    upstream = match->back();
    arg = (*match)[1] + "=\"" + url + "\"";
    routed = true;
  }
  return upstream;
}

}  // namespace

ProxyLaunch routeThroughCompressor(std::vector<std::string>& argv, std::map<std::string, SecretValue>& env,
                                   const config::CompressorDefinition& compressor,
                                   const config::AgentDefinition& agent, std::size_t cmdTokens) {
  auto found = compressor.variants.find(agent.id);
  if (found == compressor.variants.end())
    throw config::ConfigError::compressorNotForAgent(compressor.id, agent.id);
  const config::CompressorVariant& variant = found->second;
  // Checked before argv or env is touched, so a refusal leaves both as they were.
  for (const auto& name : variant.blockedEnv) {
    if (env.contains(name)) throw config::ConfigError::compressorBlocked(compressor.id, name);
  }

  std::optional<std::string> upstream;
  bool routed = variant.urlEnv.has_value();
  if (variant.urlEnv) {
    auto current = env.find(*variant.urlEnv);
    // Only a literal, non-empty value can serve as upstream; any other is overwritten all the same
    // and gives the proxy none.
    if (current != env.end() && current->second.kind() == SecretValue::Kind::literal &&
        !current->second.text().empty())
      upstream = current->second.text();
    env.insert_or_assign(*variant.urlEnv, SecretValue::literal(variant.url));
  }
  if (variant.urlArg) {
    // An address found in the arguments wins over the one from the environment.
    if (auto fromArgs = rewriteAddressArguments(argv, *variant.urlArg, variant.url, routed))
      upstream = fromArgs;
  }
  if (!routed) {
    std::vector<std::string> defaults;
    for (const auto& arg : variant.defaultArgs) defaults.push_back(replaceAll(arg, "{url}", variant.url));
    // The defaults go between the agent's command and its other arguments: with cmdTokens 1,
    // {agent, run} becomes {agent, defaults, run}. The clamp keeps the position inside a shorter
    // argv.
    auto at = argv.begin() + static_cast<std::ptrdiff_t>(std::min(argv.size(), cmdTokens));
    argv.insert(at, defaults.begin(), defaults.end());
  }

  std::vector<std::string> proxyArgv = commandWords(compressor.cmd);
  proxyArgv.insert(proxyArgv.end(), compressor.args.begin(), compressor.args.end());
  proxyArgv.insert(proxyArgv.end(), compressor.statsArgs.begin(), compressor.statsArgs.end());
  // With no address found, the upstream arguments are left out altogether.
  if (upstream) {
    std::string target = *upstream;
    while (!target.empty() && target.back() == '/') target.pop_back();
    if (variant.upstreamStrip && !variant.upstreamStrip->empty() && target.ends_with(*variant.upstreamStrip))
      target.resize(target.size() - variant.upstreamStrip->size());
    for (const auto& arg : variant.upstream) proxyArgv.push_back(replaceAll(arg, "{upstream}", target));
  }
  return ProxyLaunch{compressor.id, compressor.name, std::move(proxyArgv), compressor.env,
                     compressor.install};
}

}  // namespace zunta::session
