#include "config/provider_discovery.h"

#include <curl/curl.h>

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "config/zunta_config.h"
#include "foundation/secret_store.h"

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

bool wellFormed(const std::string& url) {
  CURLU* handle = curl_url();
  if (!handle) return false;
  bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  curl_url_cleanup(handle);
  return ok;
}

void initialiseCurl() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Probe {
  std::string providerId;
  std::string url;
  std::string body;
  CURL* easy = nullptr;
};

std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* probe = static_cast<Probe*>(user);
  std::size_t bytes = size * count;
  if (probe->body.size() + bytes > kMaxBody) return 0;  // aborts the transfer
  probe->body.append(data, bytes);
  return bytes;
}

CURL* makeRequest(Probe& probe, const ProbeTimeouts& timeouts) {
  CURL* easy = curl_easy_init();
  if (!easy) return nullptr;
  curl_easy_setopt(easy, CURLOPT_URL, probe.url.c_str());
  // Loopback servers: a proxy from the environment must never see these requests.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeouts.request.count()));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeouts.resource.count()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
#if LIBCURL_VERSION_NUM >= 0x075500
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
#endif
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &probe);
  curl_easy_setopt(easy, CURLOPT_PRIVATE, &probe);
  return easy;
}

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
  if (auto known = kLocalDefaultEndpoints.find(provider.id); known != kLocalDefaultEndpoints.end())
    return known->second;
  for (auto text : literals(provider)) {
    if (!text.starts_with("http://localhost") && !text.starts_with("http://127.0.0.1")) continue;
    while (text.ends_with('/')) text.pop_back();
    return text + (text.ends_with("/v1") ? "/models" : "/v1/models");
  }
  return std::nullopt;
}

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
  return ProviderConnectionState::connected;
}

ProbeResult probeLocalServers(const std::vector<ProviderDefinition>& providers, ProbeTimeouts timeouts) {
  std::vector<std::unique_ptr<Probe>> probes;
  for (const auto& provider : providers) {
    auto url = localEndpointURL(provider);
    if (url && wellFormed(*url))
      probes.push_back(std::make_unique<Probe>(Probe{provider.id, *url, {}, nullptr}));
  }
  ProbeResult result;
  if (probes.empty()) return result;

  initialiseCurl();
  CURLM* multi = curl_multi_init();
  if (!multi) return result;
  for (auto& probe : probes) {
    probe->easy = makeRequest(*probe, timeouts);
    if (probe->easy) curl_multi_add_handle(multi, probe->easy);
  }
  int running = 0;
  do {
    if (curl_multi_perform(multi, &running) != CURLM_OK) break;
    int messages = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &messages)) {
      if (message->msg != CURLMSG_DONE) continue;
      Probe* probe = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &probe);
      long status = 0;
      curl_easy_getinfo(message->easy_handle, CURLINFO_RESPONSE_CODE, &status);
      if (probe && message->data.result == CURLE_OK && status >= 200 && status <= 299) {
        result.reachable.insert(probe->providerId);
        if (auto names = parseModelList(probe->body); !names.empty())
          result.models[probe->providerId] = names;
      }
    }
    if (running > 0 && curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK) break;
  } while (running > 0);
  for (auto& probe : probes) {
    if (!probe->easy) continue;
    curl_multi_remove_handle(multi, probe->easy);
    curl_easy_cleanup(probe->easy);
  }
  curl_multi_cleanup(multi);
  return result;
}

std::vector<std::string> parseModelList(std::string_view body) {
  auto json = nlohmann::json::parse(body, nullptr, false);
  std::vector<std::string> out;
  if (json.is_discarded() || !json.is_object()) return out;
  auto listOfObjects = [&](const char* key) {
    auto it = json.find(key);
    if (it == json.end() || !it->is_array()) return false;
    for (const auto& item : *it)
      if (!item.is_object()) return false;
    return true;
  };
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
  if (auto reported = discovered.find(providerId); reported != discovered.end()) addAll(reported->second);
  if (auto provider = config.providers.find(providerId); provider != config.providers.end())
    addAll(provider->second.models);
  return out;
}

}  // namespace ProviderDiscovery
}  // namespace zunta::config
