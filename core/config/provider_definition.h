#pragma once
// Where an agent's model comes from: environment, arguments and model prefix, for every agent or per agent.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/secret_value.h"

namespace zunta::config {

using SecretEnvironment = std::map<std::string, foundation::SecretValue>;

struct ProviderVariant {
  SecretEnvironment env;
  std::vector<std::string> args;
  std::optional<std::string> modelPrefix;  // never empty
  bool operator==(const ProviderVariant&) const = default;
};

struct ProviderDefinition {
  std::string id;
  std::string name;
  SecretEnvironment env;
  std::vector<std::string> args;
  std::vector<std::string> models;
  std::vector<std::string> agents;
  std::map<std::string, ProviderVariant> variants;

  bool operator==(const ProviderDefinition&) const = default;

  // No `agents` and no variants: every agent; else listed in `agents` or with a variant.
  bool supports(const std::string& agent) const;
  // Union of `agents` and the variant keys, ascending; empty for a provider that serves every agent.
  std::vector<std::string> supportedAgents() const;
  // Provider-level values overlaid by the agent's variant; absent when the agent is not served.
  std::optional<ProviderVariant> settings(const std::string& agent) const;
};

// `[providers.<id>.for.<agent>]` as written.
struct ProviderVariantEntry {
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::vector<std::string>> args;
  std::optional<std::string> modelPrefix;
  bool operator==(const ProviderVariantEntry&) const = default;
};

// `[providers.<id>]` as written.
struct ProviderEntry {
  std::optional<std::string> name;
  std::optional<std::map<std::string, std::string>> env;
  std::optional<std::vector<std::string>> args;
  std::optional<std::vector<std::string>> models;
  std::optional<std::vector<std::string>> agents;
  std::optional<std::map<std::string, ProviderVariantEntry>> variants;  // the `for` table
  std::optional<bool> enabled;

  bool operator==(const ProviderEntry&) const = default;

  // Fields of `other` win whole, except `for`, which merges per agent and per field.
  ProviderEntry merged(const ProviderEntry& other) const;
  // Checks variable names and secret references; throws ConfigError.
  ProviderDefinition resolved(const std::string& id) const;
};

}  // namespace zunta::config
