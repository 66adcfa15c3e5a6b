/*
 * Derives a provider's readiness from the secret values in its environment, its id and a set of
 * local servers known to answer. That set comes from a probe: addresses are worked out per
 * provider, requested together, and the answers parsed into model names. A caller probes first,
 * then passes the reachable ids to the connection check and the reported models to the suggestion
 * list. No state is kept between calls, so results are as fresh as the probe they are given.
 */
#include "config/provider_discovery.h"

#include <functional>
#include <nlohmann/json.hpp>

#include "config/zunta_config.h"
#include "foundation/http_client.h"
#include "foundation/secret_store.h"
#include "foundation/zunta_error.h"

namespace zunta::config {

std::string_view toString(ProviderConnectionState state) {
  switch (state) {
    case ProviderConnectionState::connected:
      return "connected";
    case ProviderConnectionState::localOffline:
      return "localOffline";
    case ProviderConnectionState::disconnected:
      return "disconnected";
  }
  return "disconnected";
}

std::optional<ProviderConnectionState> providerConnectionStateFrom(std::string_view text) {
  // Compares against toString, so both directions share one spelling. A new state has to be added
  // to this list as well, or its text will not be recognised.
  for (auto state : {ProviderConnectionState::connected, ProviderConnectionState::localOffline,
                     ProviderConnectionState::disconnected})
    if (toString(state) == text) return state;
  return std::nullopt;
}

std::string_view label(ProviderConnectionState state) {
  switch (state) {
    case ProviderConnectionState::connected:
      return "conectado";
    case ProviderConnectionState::localOffline:
      return "offline";
    case ProviderConnectionState::disconnected:
      return "sem chave";
  }
  return "sem chave";
}

bool isConnected(ProviderConnectionState state) {
  return state == ProviderConnectionState::connected;
}

namespace ProviderDiscovery {
namespace {

using foundation::SecretValue;

// The model lists of the local servers the catalog knows.
const std::map<std::string, std::string, std::less<>> kLocalDefaultEndpoints = {
    {"ollama", "http://127.0.0.1:11434/api/tags"}, {"lmstudio", "http://127.0.0.1:1234/v1/models"},
    {"vllm", "http://127.0.0.1:8000/v1/models"},   {"llamacpp", "http://127.0.0.1:8080/v1/models"},
    {"jan", "http://127.0.0.1:1337/v1/models"},    {"localai", "http://127.0.0.1:8080/v1/models"},
};

// A probe answer larger than this is not a model list.
constexpr std::size_t kMaxBody = 4 << 20;

// The one place that fixes the order in which values are visited. Both maps are sorted, so
// variables go by name and variants by agent id, and the reference lists and the choice of a
// literal address come out the same on every run.
void forEachValue(const ProviderDefinition& provider, const std::function<void(const SecretValue&)>& fn) {
  for (const auto& [name, value] : provider.env) fn(value);
  for (const auto& [agent, variant] : provider.variants)
    for (const auto& [name, value] : variant.env) fn(value);
}

std::vector<std::string> literals(const ProviderDefinition& provider) {
  std::vector<std::string> out;
  forEachValue(provider, [&](const SecretValue& value) {
    if (value.kind() == SecretValue::Kind::literal) out.push_back(value.text());
  });
  return out;
}

// A linear search keeps the order of first appearance, which a set would lose; the lists decide
// the order of suggestions.
void addUnique(std::vector<std::string>& list, const std::string& name) {
  if (name.empty()) return;
  for (const auto& have : list)
    if (have == name) return;
  list.push_back(name);
}

}  // namespace

std::vector<KeychainRef> keychainRefs(const ProviderDefinition& provider) {
  std::vector<KeychainRef> out;
  forEachValue(provider, [&](const SecretValue& value) {
    if (value.kind() != SecretValue::Kind::keychain) return;
    KeychainRef ref{value.service(), value.account()};
    // The return leaves only the lambda, so a repeated reference is skipped and the walk goes on.
    for (const auto& have : out)
      if (have == ref) return;
    out.push_back(std::move(ref));
  });
  return out;
}

std::vector<std::string> envRefs(const ProviderDefinition& provider) {
  std::vector<std::string> out;
  forEachValue(provider, [&](const SecretValue& value) {
    if (value.kind() == SecretValue::Kind::environment) addUnique(out, value.text());
  });
  return out;
}

bool isLocalProvider(const ProviderDefinition& provider) {
  if (kLocalDefaultEndpoints.contains(provider.id)) return true;
  for (const auto& text : literals(provider))
    if (text.find("localhost") != std::string::npos || text.find("127.0.0.1") != std::string::npos)
      return true;
  return false;
}

std::optional<std::string> localEndpointURL(const ProviderDefinition& provider) {
  // Known ids come first, so a literal address in such a provider's environment does not change
  // what is probed.
  if (auto known = kLocalDefaultEndpoints.find(provider.id); known != kLocalDefaultEndpoints.end())
    return known->second;
  for (auto text : literals(provider)) {
    if (!text.starts_with("http://localhost") && !text.starts_with("http://127.0.0.1")) continue;
    while (text.ends_with('/')) text.pop_back();
    return text + (text.ends_with("/v1") ? "/models" : "/v1/models");
  }
  return std::nullopt;
}

// The first rule that applies decides, and later ones are not consulted: a provider with keychain
// references is judged by those alone, even if it also names variables or a local address. Within
// a rule, one missing secret or one unset or empty variable is enough for disconnected.
ProviderConnectionState connectionState(const ProviderDefinition& provider, foundation::SecretStore& store,
                                        const foundation::Environment& environment,
                                        const std::set<std::string>& reachableLocals) {
  if (provider.id == "default") return ProviderConnectionState::connected;
  if (auto refs = keychainRefs(provider); !refs.empty()) {
    for (const auto& ref : refs)
      if (!store.exists(ref.service, ref.account)) return ProviderConnectionState::disconnected;
    return ProviderConnectionState::connected;
  }
  if (auto names = envRefs(provider); !names.empty()) {
    for (const auto& name : names)
      if (!foundation::nonEmpty(environment, name)) return ProviderConnectionState::disconnected;
    return ProviderConnectionState::connected;
  }
  if (isLocalProvider(provider))
    return reachableLocals.contains(provider.id) ? ProviderConnectionState::connected
                                                 : ProviderConnectionState::localOffline;
  // Nothing to check: no reference to a stored key or a variable, and no local server.
  return ProviderConnectionState::connected;
}

ProbeResult probeLocalServers(const std::vector<ProviderDefinition>& providers, ProbeTimeouts timeouts) {
  ProbeResult result;
  try {
    std::vector<std::string> ids;
    std::vector<foundation::HttpRequest> requests;
    for (const auto& provider : providers) {
      auto url = localEndpointURL(provider);
      if (!url || !foundation::HttpClient::isURL(*url)) continue;
      // ids and requests must grow together, and the answers must come back in request order,
      // because the loop below pairs them by index.
      ids.push_back(provider.id);
      // Loopback servers: a proxy from the environment must never see these requests.
      requests.push_back({.url = *url,
                          .connectTimeout = timeouts.request,
                          .timeout = timeouts.resource,
                          .maxBytes = kMaxBody,
                          .bypassProxy = true});
    }
    if (requests.empty()) return result;
    auto responses = foundation::HttpClient::getAll(requests);
    for (std::size_t i = 0; i < responses.size(); ++i) {
      const auto& response = responses[i];
      if (!response.completed || response.status < 200 || response.status > 299) continue;
      result.reachable.insert(ids[i]);
      // A server that answers 2xx without a usable list still counts as reachable; it just gets no
      // entry in models.
      if (auto names = parseModelList(response.body); !names.empty()) result.models[ids[i]] = names;
    }
  } catch (const foundation::ZuntaError&) {
    // without the HTTP module no probe can succeed: every server counts as offline
  }
  return result;
}

std::vector<std::string> parseModelList(std::string_view body) {
  // With exceptions turned off, malformed text gives a discarded value, which the check below
  // turns into an empty list.
  auto json = nlohmann::json::parse(body, nullptr, false);
  std::vector<std::string> out;
  if (json.is_discarded() || !json.is_object()) return out;
  // One element that is not an object rules out the whole list, but an empty array passes. So an
  // answer with an empty "models" array gives no names, and its "data" is not looked at.
  auto listOfObjects = [&](const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return false;
    for (const auto& item : *it)
      if (!item.is_object()) return false;
    return true;
  };
  // The pointer leads into the parsed document, so it is good only while json lives and stays
  // unchanged; the callers copy the name at once.
  auto stringAt = [](const nlohmann::json& item, const char* key) -> const std::string* {
    auto it = item.find(key);
    return it != item.end() && it->is_string() ? it->get_ptr<const std::string*>() : nullptr;
  };
  if (listOfObjects("models")) {
    for (const auto& item : json["models"]) {
      if (auto* name = stringAt(item, "name"))
        out.push_back(*name);
      else if (auto* model = stringAt(item, "model"))
        out.push_back(*model);
    }
  } else if (listOfObjects("data")) {
    for (const auto& item : json["data"])
      if (auto* id = stringAt(item, "id")) out.push_back(*id);
  }
  return out;
}

std::vector<std::string> models(const std::string& agent, const std::string& providerId,
                                const ZuntaConfig& config,
                                const std::map<std::string, std::vector<std::string>>& discovered) {
  std::vector<std::string> out;
  auto addAll = [&](const std::vector<std::string>& names) {
    for (const auto& name : names) addUnique(out, name);
  };
  // For "default" the discovered lists are not used, and an unknown agent gives an empty list. A
  // native provider that is not configured adds nothing.
  if (providerId == "default") {
    auto found = config.agents.find(agent);
    if (found == config.agents.end()) return out;
    addAll(found->second.models);
    if (const auto& native = found->second.nativeProvider) {
      if (auto provider = config.providers.find(*native); provider != config.providers.end())
        addAll(provider->second.models);
    }
    return out;
  }
  // Reported names go first and repeats are dropped later: reported [a, b] and configured [b, c]
  // give [a, b, c]. An id missing from the configuration still gets what its server reported.
  if (auto reported = discovered.find(providerId); reported != discovered.end()) addAll(reported->second);
  if (auto provider = config.providers.find(providerId); provider != config.providers.end())
    addAll(provider->second.models);
  return out;
}

}  // namespace ProviderDiscovery
}  // namespace zunta::config
