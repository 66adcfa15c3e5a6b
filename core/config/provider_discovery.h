#pragma once
// Whether a provider is ready to use (keys stored, variables set, local server answering), which local
// model servers answer and with which models, and the model names to suggest for an agent and provider.
// Reads only what it is given and the answers of servers on the loopback interface; writes nothing.
#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "config/provider_definition.h"
#include "foundation/environment.h"

namespace zunta::foundation {
class SecretStore;
}

namespace zunta::config {

struct ZuntaConfig;

enum class ProviderConnectionState { connected, localOffline, disconnected };

std::string_view toString(ProviderConnectionState state);  // "connected", "localOffline", "disconnected"
std::optional<ProviderConnectionState> providerConnectionStateFrom(std::string_view text);
std::string_view label(ProviderConnectionState state);  // "conectado", "offline", "sem chave"
bool isConnected(ProviderConnectionState state);

namespace ProviderDiscovery {

struct KeychainRef {
  std::string service;
  std::string account;
  bool operator==(const KeychainRef&) const = default;
};

// Values are looked at provider-level first, then variant by variant; each reference once, in that order.
std::vector<KeychainRef> keychainRefs(const ProviderDefinition& provider);
std::vector<std::string> envRefs(const ProviderDefinition& provider);

// A known local server id, or a literal value naming localhost or 127.0.0.1.
bool isLocalProvider(const ProviderDefinition& provider);
// The address of the model list to probe, when there is one.
std::optional<std::string> localEndpointURL(const ProviderDefinition& provider);

ProviderConnectionState connectionState(const ProviderDefinition& provider, foundation::SecretStore& store,
                                        const foundation::Environment& environment,
                                        const std::set<std::string>& reachableLocals);

struct ProbeResult {
  std::set<std::string> reachable;                         // ids whose server answered 2xx
  std::map<std::string, std::vector<std::string>> models;  // ids with a non-empty model list
};

struct ProbeTimeouts {
  std::chrono::milliseconds request{700};   // connecting
  std::chrono::milliseconds resource{900};  // the whole exchange
};

// Probes every local address at once, never through a proxy; returns when all have finished.
ProbeResult probeLocalServers(const std::vector<ProviderDefinition>& providers, ProbeTimeouts timeouts = {});

// Names of a {"models":[{"name"|"model"}]} or {"data":[{"id"}]} answer; anything else gives none.
std::vector<std::string> parseModelList(std::string_view body);

// Suggestions without repeats or empty names: for "default" the agent's own models and its native
// provider's; otherwise what the local server reported, then the provider's configured models.
std::vector<std::string> models(const std::string& agent, const std::string& providerId,
                                const ZuntaConfig& config,
                                const std::map<std::string, std::vector<std::string>>& discovered);

}  // namespace ProviderDiscovery
}  // namespace zunta::config
