// Provider readiness and the probe of local model servers, against HTTP servers this test runs on
// 127.0.0.1 (ephemeral ports).
#include "config/provider_discovery.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "config/zunta_config.h"
#include "foundation/secret_store.h"
#include "support/support.h"

namespace zunta::config {
namespace {

using foundation::SecretValue;
namespace PD = ProviderDiscovery;

// A small HTTP/1.1 server: one answer per path; "hang" keeps the connection open without answering and
// "garbage" answers bytes that are not HTTP.
class TestServer {
 public:
  // hang is looked at before garbage, and either one leaves status and body unused.
  struct Answer {
    int status = 200;
    std::string body;
    bool hang = false;
    bool garbage = false;
  };

  // Port 0 lets the kernel pick a free port, which getsockname then reads back for url(). The
  // socket is listening before the thread starts, so a client may connect as soon as the
  // constructor returns: its connection waits in the backlog until serve() accepts it.
  TestServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 16), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestServer() {
    stopping_ = true;
    // On Linux, shutdown wakes an accept that is blocked in serve(), and the negative result ends
    // the thread; without it the join below could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
    // This must follow the join, because serve() adds to hanging_ without taking the lock.
    for (int client : hanging_) close(client);
  }

  // Takes the lock because serve() may be reading the table on its own thread. A second call for
  // the same path replaces the answer.
  void route(const std::string& path, Answer answer) {
    std::lock_guard lock(mutex_);
    routes_[path] = std::move(answer);
  }
  std::string url(const std::string& path = "") const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int requests() const { return requests_; }

 private:
  // Handles connections one after another on the server's thread. A hanging answer does not hold
  // up the queue, since its socket is set aside and the loop goes on to the next client.
  void serve() {
    while (!stopping_) {
      int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) return;
      // Counted on accept, before anything is read, so a connection that sends nothing or gets no
      // answer is included.
      ++requests_;
      std::string request;
      char buffer[4096];
      // One read may return just part of the headers, so reading goes on until the blank line that
      // ends them. A client that closes early leaves the loop with whatever arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = read(client, buffer, sizeof buffer);
        if (n <= 0) break;
        request.append(buffer, static_cast<std::size_t>(n));
      }
      // Takes the text between the first two spaces: "GET /a HTTP/1.1" gives "/a". If there is no
      // space, npos + 1 wraps to 0 and the whole request is kept, which then matches no route and
      // gets the 404.
      std::string target = request.substr(request.find(' ') + 1);
      target = target.substr(0, target.find(' '));
      Answer answer{404, "{}"};
      {
        std::lock_guard lock(mutex_);
        // The answer is copied while the lock is held, so the slow socket write below runs without
        // it.
        if (auto found = routes_.find(target); found != routes_.end()) answer = found->second;
      }
      if (answer.hang) {
        // The socket stays open until the destructor, so the client sees silence rather than a
        // closed connection and has to give up by its own timeout.
        hanging_.push_back(client);
        continue;
      }
      std::string response = answer.garbage ? "SSH-2.0-not-http\r\n"
                                            : "HTTP/1.1 " + std::to_string(answer.status) +
                                                  " X\r\nContent-Type: application/json\r\nContent-Length: " +
                                                  std::to_string(answer.body.size()) +
                                                  "\r\nConnection: close\r\n\r\n" + answer.body;
      (void)!write(client, response.data(), response.size());
      close(client);
    }
  }

  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stopping_{false};
  // Atomic because the test thread reads the count while serve() may be raising it.
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::map<std::string, Answer> routes_;
  std::vector<int> hanging_;
  std::thread thread_;
};

// Builds a definition directly, without the config loader. SecretValue::parse turns "keychain:"
// and "env:" texts into references and leaves the rest literal. variantEnv goes to the claude
// variant; when it is empty no variant is created, so the provider stays open to all agents.
ProviderDefinition provider(const std::string& id, std::map<std::string, std::string> env = {},
                            std::map<std::string, std::string> variantEnv = {}) {
  ProviderDefinition p{.id = id, .name = id};
  for (const auto& [k, v] : env) p.env.emplace(k, SecretValue::parse(v));
  if (!variantEnv.empty()) {
    ProviderVariant variant;
    for (const auto& [k, v] : variantEnv) variant.env.emplace(k, SecretValue::parse(v));
    p.variants["claude"] = variant;
  }
  return p;
}

// Kept short because one route in the tests never answers, and the probe has to wait its limit
// out.
constexpr PD::ProbeTimeouts kQuick{std::chrono::milliseconds(300), std::chrono::milliseconds(400)};

TEST(ProviderConnectionState, RawValuesAndLabels) {
  EXPECT_EQ(providerConnectionStateFrom("localOffline"), ProviderConnectionState::localOffline);
  // The raw value and the label differ for this state: "localOffline" is parsed, while the
  // displayed "offline" is not.
  EXPECT_FALSE(providerConnectionStateFrom("offline"));
  EXPECT_EQ(label(ProviderConnectionState::disconnected), "sem chave");
  EXPECT_EQ(label(ProviderConnectionState::localOffline), "offline");
  EXPECT_TRUE(isConnected(ProviderConnectionState::connected));
  EXPECT_FALSE(isConnected(ProviderConnectionState::localOffline));
}

TEST(ProviderDiscovery, ReferencesAreGatheredOnceInOrder) {
  auto p =
      provider("x", {{"A", "keychain:zunta/x"}, {"B", "env:HOME_X"}},
               {{"C", "keychain:zunta/x"}, {"D", "keychain:zunta/y"}, {"E", "env:HOME_X"}, {"F", "env:Z"}});
  // References come from the general env first and then from the variants, and repeats are
  // dropped: "keychain:zunta/x" stands in both A and C but is listed once, ahead of y.
  auto refs = PD::keychainRefs(p);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], (PD::KeychainRef{"zunta", "x"}));
  EXPECT_EQ(refs[1], (PD::KeychainRef{"zunta", "y"}));
  EXPECT_EQ(PD::envRefs(p), (std::vector<std::string>{"HOME_X", "Z"}));
}

TEST(ProviderDiscovery, ConnectionStateChecksKeysThenVariablesThenServer) {
  foundation::InMemorySecretStore store;
  foundation::Environment env{{"SET", "1"}, {"EMPTY", ""}};
  std::set<std::string> none, ollamaUp{"ollama"};
  auto state = [&](const ProviderDefinition& p, const std::set<std::string>& reachable = {}) {
    return PD::connectionState(p, store, env, reachable);
  };
  EXPECT_EQ(state(provider("default")), ProviderConnectionState::connected);
  auto keyed = provider("ollama", {{"K", "keychain:zunta/ollama"}, {"V", "env:UNSET"}});
  // The missing key decides by itself, even though the ollama server is in the reachable set.
  EXPECT_EQ(state(keyed, ollamaUp), ProviderConnectionState::disconnected);
  store.write("secret", "zunta", "ollama");
  EXPECT_EQ(state(keyed, none), ProviderConnectionState::connected);  // variables not looked at
  EXPECT_EQ(state(provider("v", {{"V", "env:SET"}})), ProviderConnectionState::connected);
  // Every referenced variable must have a value, and one that is set but empty counts as missing,
  // so the good V does not make up for W.
  EXPECT_EQ(state(provider("v", {{"V", "env:SET"}, {"W", "env:EMPTY"}})),
            ProviderConnectionState::disconnected);
  // With no references left to check, a local provider depends on the probe's result, which the
  // caller passes in as a set of provider ids. A remote one, like "plain" below, counts as
  // connected without any probe.
  EXPECT_EQ(state(provider("ollama")), ProviderConnectionState::localOffline);
  EXPECT_EQ(state(provider("ollama"), ollamaUp), ProviderConnectionState::connected);
  EXPECT_EQ(state(provider("plain", {{"U", "https://example.com"}})), ProviderConnectionState::connected);
}

TEST(ProviderDiscovery, LocalAddresses) {
  // Trailing slashes are cut before the path is completed, and an existing /v1 is not doubled:
  // "/v1//" becomes "/v1" and then "/v1/models", while "/api" becomes "/api/v1/models".
  struct Case {
    std::string literal;
    bool local;
    std::optional<std::string> probe;
  } cases[] = {
      {"http://127.0.0.1:9999/", true, "http://127.0.0.1:9999/v1/models"},
      {"http://localhost:9999/v1//", true, "http://localhost:9999/v1/models"},
      {"http://localhost:9999/api", true, "http://localhost:9999/api/v1/models"},
      {"localhost:11434", true, std::nullopt},  // no scheme: local, but nothing to probe
      {"https://api.example.com/v1", false, std::nullopt},
  };
  for (const auto& c : cases) {
    auto p = provider("mine", {}, {{"URL", c.literal}});
    EXPECT_EQ(PD::isLocalProvider(p), c.local) << c.literal;
    EXPECT_EQ(PD::localEndpointURL(p), c.probe) << c.literal;
  }
  auto keyedLocal = provider("mine", {{"URL", "env:LOCALHOST_URL"}});
  EXPECT_FALSE(PD::isLocalProvider(keyedLocal));  // references are not addresses
  // These ids have an address of their own even when the env holds no URL, and ollama is asked at
  // a different path from the /v1/models form.
  EXPECT_EQ(PD::localEndpointURL(provider("ollama")), "http://127.0.0.1:11434/api/tags");
  EXPECT_EQ(PD::localEndpointURL(provider("localai")), "http://127.0.0.1:8080/v1/models");
}

TEST(ProviderDiscovery, ParsesBothModelListForms) {
  // In "models" a string name is preferred and model is the fallback, so {"name":3,"model":"m"}
  // gives "m" and an item with neither is skipped. A "models" value that is not a list falls
  // through to "data". Other shapes and invalid JSON give an empty list instead of an error.
  struct Case {
    std::string body;
    std::vector<std::string> names;
  } cases[] = {
      {R"({"models":[{"name":"qwen3.5"},{"model":"gpt-oss:20b"},{"name":3,"model":"m"},{"x":1}]})",
       {"qwen3.5", "gpt-oss:20b", "m"}},
      {R"({"data":[{"id":"a"},{"id":2},{"id":"b"}]})", {"a", "b"}},
      {R"({"models":"texto","data":[{"id":"c"}]})", {"c"}},
      {R"({"models":[]})", {}},
      {R"([{"id":"a"}])", {}},
      {"not json", {}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(PD::parseModelList(c.body), c.names) << c.body;
}

TEST(ProviderDiscovery, ProbesEveryLocalServerAtOnce) {
  TestServer server;
  server.route("/a/v1/models", {200, R"({"data":[{"id":"modelo-a"}]})"});
  server.route("/b/v1/models", {200, "isto não é JSON"});
  server.route("/c/v1/models", {404, R"({"data":[{"id":"x"}]})"});
  server.route("/d/v1/models", {.hang = true});
  server.route("/e/v1/models", {.garbage = true});
  std::vector<ProviderDefinition> providers;
  for (const char* id : {"a", "b", "c", "d", "e"})
    providers.push_back(provider(std::string("p-") + id, {{"URL", server.url(std::string("/") + id + "/")}}));
  providers.push_back(provider("remote", {{"URL", "https://api.example.com"}}));

  auto result = PD::probeLocalServers(providers, kQuick);
  // A 200 answer makes a server reachable even if its body cannot be parsed, so p-b is listed here
  // but has no entry in models. The 404, the silent server and the non-HTTP bytes all count as
  // unreachable.
  EXPECT_EQ(result.reachable, (std::set<std::string>{"p-a", "p-b"}));
  EXPECT_EQ(result.models, (std::map<std::string, std::vector<std::string>>{{"p-a", {"modelo-a"}}}));
  // One connection for each of the five local providers, so failed probes are not retried.
  EXPECT_EQ(server.requests(), 5);
}

TEST(ProviderDiscovery, ProbesNeverGoThroughAProxy) {
  TestServer server, proxy;
  server.route("/v1/models", {200, R"({"models":[{"name":"local"}]})"});
  proxy.route("/", {200, "{}"});
  testing::ScopedEnv env;
  for (const char* name : {"http_proxy", "HTTP_PROXY", "https_proxy", "ALL_PROXY", "all_proxy"})
    env.set(name, proxy.url());
  env.unset("no_proxy").unset("NO_PROXY");
  auto result = PD::probeLocalServers({provider("mine", {{"URL", server.url("/v1")}})}, kQuick);
  EXPECT_EQ(result.reachable, std::set<std::string>{"mine"});
  EXPECT_EQ(proxy.requests(), 0);
}

TEST(ProviderDiscovery, NothingToProbeAnswersAtOnce) {
  // The second address is local by name, but its port is above 65535. It must simply give no
  // result, not an error that would spoil the whole probe.
  auto result = PD::probeLocalServers({provider("remote", {{"URL", "https://api.example.com"}}),
                                       provider("bad", {{"URL", "http://localhost:99999999/"}})});
  EXPECT_TRUE(result.reachable.empty());
  EXPECT_TRUE(result.models.empty());
}

TEST(ProviderDiscovery, ModelSuggestions) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{});
  const auto& claude = config.agents.at("claude");
  std::vector<std::string> expected;
  // Rebuilds the expected order from the loaded catalog instead of fixed names: the agent's own
  // models, then those of its native provider, with empty names dropped and the first of any
  // repeats kept.
  auto add = [&](const std::vector<std::string>& names) {
    for (const auto& n : names)
      if (!n.empty() && std::find(expected.begin(), expected.end(), n) == expected.end())
        expected.push_back(n);
  };
  add(claude.models);
  if (claude.nativeProvider && config.providers.contains(*claude.nativeProvider))
    add(config.providers.at(*claude.nativeProvider).models);
  EXPECT_EQ(PD::models("claude", "default", config, {}), expected);
  EXPECT_TRUE(PD::models("nenhum", "default", config, {}).empty());

  std::map<std::string, std::vector<std::string>> discovered{{"ollama", {"meu:7b", "qwen3.5", ""}}};
  auto ollama = PD::models("qwen", "ollama", config, discovered);
  // Fatal on failure, because the indexes below would otherwise run past the end.
  ASSERT_GE(ollama.size(), 2u);
  EXPECT_EQ(ollama[0], "meu:7b");
  EXPECT_EQ(ollama[1], "qwen3.5");
  EXPECT_EQ(std::count(ollama.begin(), ollama.end(), "qwen3.5"), 1);
  // Discovered names come first and the catalog's follow. Only "meu:7b" is new: "qwen3.5" is
  // already in the catalog's list and the empty name is dropped, which gives the catalog's count
  // plus one.
  EXPECT_EQ(ollama.size(), 1 + config.providers.at("ollama").models.size());
}

}  // namespace
}  // namespace zunta::config
