#pragma once
// A local proxy that shrinks what an agent sends to its model service, and how each agent is routed through
// it.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/regex.h"

namespace zunta::config {

struct CompressorVariant {
  std::string url;  // never empty; "{port}" stands for the proxy's port
  std::optional<std::string> urlEnv;
  std::optional<std::string> urlArg;  // a pattern that compiles
  std::vector<std::string> defaultArgs;
  std::vector<std::string> upstream;
  std::optional<std::string> upstreamStrip;
  std::vector<std::string> blockedEnv;
  bool operator==(const CompressorVariant&) const = default;
};

struct CompressorDefinition {
  std::string id;
  std::string name;
  std::string cmd;  // never empty
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::optional<std::string> install;
  std::vector<std::string> statsArgs;
  std::optional<std::string> statsBefore;
  std::optional<std::string> statsAfter;
  std::map<std::string, CompressorVariant> variants;

  bool operator==(const CompressorDefinition&) const = default;

  bool supports(const std::string& agent) const { return variants.contains(agent); }
  std::vector<std::string> supportedAgents() const;  // ascending
};

struct CompressorVariantEntry {
  std::optional<std::string> url;
  std::optional<std::string> urlEnv;
  std::optional<std::string> urlArg;
  std::optional<std::vector<std::string>> defaultArgs;
  std::optional<std::vector<std::string>> upstream;
  std::optional<std::string> upstreamStrip;
  std::optional<std::vector<std::string>> blockedEnv;
  bool operator==(const CompressorVariantEntry&) const = default;
};

struct CompressorEntry {
  std::optional<std::string> name;
  std::optional<std::string> cmd;
  std::optional<std::vector<std::string>> args;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::string> install;
  std::optional<std::vector<std::string>> statsArgs;
  std::optional<std::string> statsBefore;
  std::optional<std::string> statsAfter;
  std::optional<std::map<std::string, CompressorVariantEntry>> variants;  // the `for` table
  std::optional<bool> enabled;

  bool operator==(const CompressorEntry&) const = default;

  // Throws ConfigError; patterns in `known` are not compiled again.
  CompressorDefinition resolved(const std::string& id, const foundation::Regex::Known& known = {}) const;
};

}  // namespace zunta::config
