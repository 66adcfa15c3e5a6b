/*
 * Keeps a downloaded price list in a cache file and turns such a document into the pattern entries
 * of a PriceTable. The two halves are separate: a refresh only checks and writes the file, and an
 * existing table keeps its prices until a document is applied to it. A document is checked before
 * it is written and, more strictly, before it is applied, so an unusable answer replaces neither
 * the cached file nor the entries in memory.
 */
#include <sys/stat.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "foundation/atomic_file.h"
#include "foundation/http_client.h"
#include "foundation/version.h"
#include "foundation/zunta_error.h"
#include "usage/price_table.h"

namespace zunta::usage {
namespace {

constexpr double kFreshSeconds = 86'400;

// Looser than applyRemote(), which also wants "token" to be an array of objects.
bool isPriceDocument(const nlohmann::json& doc) {
  return doc.is_object() && doc.contains("token");
}

// The body of a 200 answer, or none. A module that cannot be loaded is thrown: that is a broken
// installation, not a network problem.
std::optional<std::string> fetch(const std::string& url, const RemoteFetchLimits& limits) {
  foundation::HttpRequest request;
  request.url = url;
  request.userAgent = "Zunta/" + std::string(foundation::ZuntaVersion::current);
  request.timeout = std::chrono::seconds(limits.timeoutSeconds);
  request.maxBytes = limits.maxBytes;
  request.followRedirects = true;
  auto response = foundation::HttpClient::get(request);
  if (!response.completed || response.status != 200) return std::nullopt;
  return std::move(response.body);
}

bool isFresh(const std::filesystem::path& cache) {
  struct stat info {};
  // Without a cached file there is nothing fresh, so the download goes ahead.
  if (::stat(cache.c_str(), &info) != 0) return false;
  const auto modified = std::chrono::system_clock::from_time_t(info.st_mtim.tv_sec) +
                        std::chrono::nanoseconds(info.st_mtim.tv_nsec);
  const std::chrono::duration<double> elapsed = std::chrono::system_clock::now() - modified;
  return elapsed.count() < kFreshSeconds;  // a time in the future counts as fresh
}

}  // namespace

const std::string& PriceTable::defaultRemoteURL() {
  static const std::string url = "https://prices.zunta.dev/prices.json";
  return url;
}

void PriceTable::applyRemote(std::string_view data) {
  // With exceptions turned off, text that is not JSON comes back as a discarded value.
  const auto doc = nlohmann::json::parse(data, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return;
  const auto token = doc.find("token");
  if (token == doc.end() || !token->is_array()) return;
  // One element that is not an object rejects the whole document while the table is still
  // untouched. An object with absent or mistyped fields is merely skipped further down.
  for (const auto& entry : *token)
    if (!entry.is_object()) return;

  // Set only after the document was accepted; a document without a date clears the earlier one.
  const auto updated = doc.find("updated_at");
  remoteUpdatedAt = updated != doc.end() && updated->is_string()
                        ? std::optional<std::string>(updated->get<std::string>())
                        : std::nullopt;

  std::vector<RemotePrice> entries;
  for (const auto& entry : *token) {
    const auto pattern = entry.find("pattern");
    const auto input = entry.find("input");
    const auto output = entry.find("output");
    if (pattern == entry.end() || !pattern->is_string()) continue;
    // Whole numbers are accepted here, unlike in the TOML files.
    if (input == entry.end() || !input->is_number() || output == entry.end() || !output->is_number())
      continue;
    ModelPrice price{input->get<double>(), output->get<double>(), {}, {}, {}, {}};
    // The single write price fills the 5-minute field. The 1-hour price stays empty, so costAt()
    // takes twice the input price for it.
    if (auto write = entry.find("cache_write"); write != entry.end() && write->is_number())
      price.cacheWrite5m = write->get<double>();
    if (auto read = entry.find("cache_read"); read != entry.end() && read->is_number())
      price.cacheRead = read->get<double>();
    std::string source = pattern->get<std::string>();
    auto compiled = RemotePattern::compile(source);
    if (!compiled) continue;
    entries.push_back(RemotePrice{std::move(*compiled), std::move(source), price});
  }
  // The old entries are replaced, not merged: an empty "token" array leaves no remote prices.
  remote = std::move(entries);
}

void PriceTable::refreshRemote(const foundation::ZuntaPaths& paths, const std::string& url, bool force) {
  refreshRemotePrices(paths, url, force, RemoteFetchLimits{});
}

void refreshRemotePrices(const foundation::ZuntaPaths& paths, const std::string& url, bool force,
                         const RemoteFetchLimits& limits) {
  const std::filesystem::path stateDir(paths.stateDir);
  const auto cache = stateDir / "prices-remote.json";
  // Forcing skips only the age check; the answer still has to pass the checks below.
  if (!force && isFresh(cache)) return;
  const auto body = fetch(url, limits);
  if (!body) return;
  // Checked before writing, because a 200 answer may carry something else, such as an HTML page,
  // which must not displace a usable cache.
  const auto doc = nlohmann::json::parse(*body, nullptr, false);
  if (doc.is_discarded() || !isPriceDocument(doc)) return;
  std::error_code ignored;
  std::filesystem::create_directories(stateDir, ignored);
  try {
    // The body is stored as received; the parsed form served only for the check.
    foundation::writeFileAtomically(cache, *body);
  } catch (const std::exception&) {
    // the previous cache stays
  }
}

}  // namespace zunta::usage
