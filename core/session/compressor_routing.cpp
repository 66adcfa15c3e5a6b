#include "session/compressor_routing.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "foundation/config_error.h"
#include "session/launch_text.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;

// Steps the regex engine may take per argument before giving up (treated as no match).
constexpr int32_t kRegexTimeLimit = 200;

std::string utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Rewrites every `key="value"` argument whose key matches the variant's pattern so that it carries
// the proxy's address; answers the value of the last one rewritten, or nothing when none matched.
std::optional<std::string> rewriteAddressArguments(std::vector<std::string>& argv,
                                                   const std::string& keyPattern, const std::string& url,
                                                   bool& routed) {
  UErrorCode status = U_ZERO_ERROR;
  UParseError parseError;
  icu::UnicodeString pattern = icu::UnicodeString::fromUTF8("^(" + keyPattern + ")=\"?(.*?)\"?$");
  std::unique_ptr<icu::RegexPattern> compiled(icu::RegexPattern::compile(pattern, 0, parseError, status));
  if (U_FAILURE(status) || !compiled) return std::nullopt;  // a broken pattern only skips the rewrite
  std::optional<std::string> upstream;
  for (auto& arg : argv) {
    icu::UnicodeString text = icu::UnicodeString::fromUTF8(arg);
    status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexMatcher> matcher(compiled->matcher(text, status));
    if (U_FAILURE(status)) continue;
    matcher->setTimeLimit(kRegexTimeLimit, status);
    if (!matcher->matches(status) || U_FAILURE(status)) continue;
    int32_t last = matcher->groupCount();
    std::string key = utf8(matcher->group(1, status));
    std::string value = utf8(matcher->group(last, status));
    if (U_FAILURE(status)) continue;
    upstream = value;
    arg = key + "=\"" + url + "\"";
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
  for (const auto& name : variant.blockedEnv) {
    if (env.contains(name)) throw config::ConfigError::compressorBlocked(compressor.id, name);
  }

  std::optional<std::string> upstream;
  bool routed = variant.urlEnv.has_value();
  if (variant.urlEnv) {
    auto current = env.find(*variant.urlEnv);
    if (current != env.end() && current->second.kind() == SecretValue::Kind::literal &&
        !current->second.text().empty())
      upstream = current->second.text();
    env.insert_or_assign(*variant.urlEnv, SecretValue::literal(variant.url));
  }
  if (variant.urlArg) {
    if (auto fromArgs = rewriteAddressArguments(argv, *variant.urlArg, variant.url, routed))
      upstream = fromArgs;
  }
  if (!routed) {
    std::vector<std::string> defaults;
    for (const auto& arg : variant.defaultArgs) defaults.push_back(replaceAll(arg, "{url}", variant.url));
    auto at = argv.begin() + static_cast<std::ptrdiff_t>(std::min(argv.size(), cmdTokens));
    argv.insert(at, defaults.begin(), defaults.end());
  }

  std::vector<std::string> proxyArgv = commandWords(compressor.cmd);
  proxyArgv.insert(proxyArgv.end(), compressor.args.begin(), compressor.args.end());
  proxyArgv.insert(proxyArgv.end(), compressor.statsArgs.begin(), compressor.statsArgs.end());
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
