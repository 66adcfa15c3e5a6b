#pragma once
// Model prices in US dollars per million tokens, with each model's context window: the embedded
// table, the user's prices.toml and the cached remote list of patterns.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/paths.h"
#include "foundation/regex.h"
#include "usage/token_usage.h"

namespace zunta::usage {

struct ModelPrice {
  double input = 0;
  double output = 0;
  std::optional<double> cacheWrite5m;
  std::optional<double> cacheWrite1h;
  std::optional<double> cacheRead;
  std::optional<int64_t> context;
  bool operator==(const ModelPrice&) const = default;
};

// A case-insensitive pattern of the remote list. It is network input: searched with a time limit.
class RemotePattern {
 public:
  // None when the source does not compile: such an entry could never match.
  static std::optional<RemotePattern> compile(std::string source);
  const std::string& source() const { return regex_.text(); }
  // Length of the first match in UTF-16 code units; none when it does not match or runs out of time.
  std::optional<int32_t> matchLength(std::string_view text) const { return regex_.firstMatchLength(text); }

 private:
  explicit RemotePattern(foundation::Regex regex) : regex_(std::move(regex)) {}
  foundation::Regex regex_;  // copies of a table share the compiled pattern
};

struct RemotePrice {
  RemotePattern regex;
  std::string pattern;
  ModelPrice price;
};

class PriceTable {
 public:
  static constexpr int64_t kDefaultContextWindow = 200'000;

  PriceTable() = default;
  explicit PriceTable(std::map<std::string, ModelPrice> models);

  // Embedded prices, then the user's prices.toml, then the cached remote list; never fails.
  static PriceTable load(const foundation::ZuntaPaths& paths);

  std::optional<ModelPrice> price(std::optional<std::string_view> model) const;
  double cost(const TokenUsage& usage, std::optional<std::string_view> model) const;
  // The cost formula over a price found before; nothing costs 0.
  static double costAt(const TokenUsage& usage, const std::optional<ModelPrice>& price);
  int64_t contextWindow(std::optional<std::string_view> model) const;

  // Replaces the remote entries with those of a remote price document; a document that is not
  // one leaves the table as it was.
  void applyRemote(std::string_view data);

  // Downloads the remote list into prices-remote.json of the state directory unless the cached
  // copy is less than a day old (or `force`); every failure leaves the cache as it was, and only a
  // missing zunta-http module (a broken installation) is thrown, as ZuntaError.
  static void refreshRemote(const foundation::ZuntaPaths& paths, const std::string& url, bool force);
  static const std::string& defaultRemoteURL();

  std::map<std::string, ModelPrice> models;
  std::vector<RemotePrice> remote;
  std::optional<std::string> remoteUpdatedAt;
};

// A table's prices looked up once per model name: one read prices many replies of a few models.
class PriceMemo {
 public:
  explicit PriceMemo(const PriceTable& table) : table_(table) {}
  double cost(const TokenUsage& usage, const std::optional<std::string>& model);

 private:
  const PriceTable& table_;
  std::map<std::string, std::optional<ModelPrice>, std::less<>> prices_;
};

// Settings of the download, injectable for tests.
struct RemoteFetchLimits {
  long timeoutSeconds = 10;
  size_t maxBytes = 8u << 20;
};
void refreshRemotePrices(const foundation::ZuntaPaths& paths, const std::string& url, bool force,
                         const RemoteFetchLimits& limits);

}  // namespace zunta::usage
