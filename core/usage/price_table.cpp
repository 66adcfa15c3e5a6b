/*
 * Merges model prices from the embedded table, the user's file and the cached remote list, and
 * answers price, cost and context window for a model name. The first two sources share one map, in
 * which a user entry replaces an embedded one of the same key; the remote patterns stay in a list
 * of their own and are tried only when no key matches. A source that is absent or does not decode
 * is skipped, and loading goes on with the rest.
 */
#include "usage/price_table.h"

#include <toml++/toml.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <fstream>
#include <sstream>

#include "embedded_files.h"

namespace zunta::usage {
namespace {

std::optional<std::string> readWholeFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  // An empty file sets the fail bit of text, not of in, so it yields an empty string rather than
  // none.
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(text).str();
}

std::optional<ModelPrice> decodePrice(const toml::node& node) {
  const auto* table = node.as_table();
  if (!table) return std::nullopt;
  // Two levels of optional keep two cases apart: the inner one is empty when the key is absent,
  // the outer one when the value has the wrong type. Only TOML floats pass, so a price has to be
  // written 3.0, not 3.
  auto number = [&](std::string_view key) -> std::optional<std::optional<double>> {
    const auto* value = table->get(key);
    if (!value) return std::optional<double>{};
    if (const auto* f = value->as_floating_point()) return std::optional<double>{f->get()};
    return std::nullopt;  // a value of another TOML type fails the entry
  };
  auto input = number("input"), output = number("output");
  auto write5m = number("cache_write_5m"), write1h = number("cache_write_1h"), read = number("cache_read");
  // Input and output must be present; a cache price may be absent but not of a wrong type.
  if (!input || !*input || !output || !*output || !write5m || !write1h || !read) return std::nullopt;
  ModelPrice price{**input, **output, *write5m, *write1h, *read, std::nullopt};
  if (const auto* context = table->get("context")) {
    const auto* integer = context->as_integer();
    if (!integer) return std::nullopt;
    price.context = integer->get();
  }
  return price;
}

// The models of a price document; none when it does not parse or one entry does not decode.
// A document without a `models` table has no entries.
std::optional<std::map<std::string, ModelPrice>> decodeFile(std::string_view text, bool requireModels) {
  toml::table root;
  try {
    root = toml::parse(text);
  } catch (const toml::parse_error&) {
    return std::nullopt;
  }
  std::map<std::string, ModelPrice> models;
  const auto* node = root.get("models");
  if (!node) {
    if (requireModels) return std::nullopt;
    return models;
  }
  const auto* table = node->as_table();
  if (!table) return std::nullopt;
  for (const auto& [key, value] : *table) {
    auto price = decodePrice(value);
    if (!price) return std::nullopt;
    models[std::string(key.str())] = *price;
  }
  return models;
}

// ASCII names take the short loop. Others go through ICU with the root locale, so that the result
// does not depend on the user's language: Turkish rules, for one, would turn "I" into a dotless
// "ı".
std::string lowerCased(std::string_view name) {
  bool ascii = true;
  for (unsigned char c : name) ascii &= c < 0x80;
  if (ascii) {
    std::string lower(name);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return lower;
  }
  std::string lower;
  icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())))
      .toLower(icu::Locale::getRoot())
      .toUTF8String(lower);
  return lower;
}

size_t codePoints(std::string_view text) {
  size_t count = 0;
  // UTF-8 continuation bytes have the form 10xxxxxx and are left out, so "é" with its two bytes
  // counts as 1.
  for (unsigned char c : text) count += (c & 0xC0) != 0x80;
  return count;
}

}  // namespace

PriceTable::PriceTable(std::map<std::string, ModelPrice> models) : models(std::move(models)) {}

PriceTable PriceTable::load(const foundation::ZuntaPaths& paths) {
  PriceTable table;
  if (auto embedded = catalogs::embeddedFile("prices.toml"))
    if (auto models = decodeFile(*embedded, false)) table.models = std::move(*models);
  // A user entry replaces the embedded one whole: a cache price it leaves out is derived from its
  // own input price in costAt(), not taken from the embedded entry.
  if (auto text = readWholeFile(std::filesystem::path(paths.configDir) / userFileName))
    if (auto models = decodeFile(*text, true))
      for (auto& [key, price] : *models) table.models[key] = price;
  if (auto data = readWholeFile(std::filesystem::path(paths.stateDir) / remoteCacheName))
    table.applyRemote(*data);
  return table;
}

std::optional<ModelPrice> PriceTable::price(std::optional<std::string_view> model) const {
  if (!model) return std::nullopt;
  const std::string lower = lowerCased(*model);
  // The name is tried both as written and with dashes for dots, so "x-4.5" fits the key "x-4-5" as
  // well as "x-4.5". Keys are compared as they stand and must be in lower case to match.
  std::string dashed = lower;
  for (char& c : dashed)
    if (c == '.') c = '-';

  const ModelPrice* best = nullptr;
  size_t bestLength = 0;
  for (const auto& [key, price] : models) {
    if (!dashed.starts_with(key) && !lower.starts_with(key)) continue;
    const size_t length = codePoints(key);
    // The longest key wins, so "x-4-5" beats "x-4" for "x-4.5". Keys of equal length keep the
    // first in map order: of "x-4-5" and "x-4.5" that is the dashed one, since "-" sorts before
    // ".".
    if (!best || length > bestLength) {
      best = &price;
      bestLength = length;
    }
  }
  if (best) return *best;

  const RemotePrice* bestRemote = nullptr;
  int32_t bestMatch = -1;
  size_t bestPattern = 0;
  for (const auto& entry : remote) {
    const auto match = entry.regex.matchLength(lower);
    if (!match) continue;
    const size_t patternLength = codePoints(entry.pattern);
    // The longest matched text wins, then the longest pattern; a tie in both keeps the earlier
    // entry of the list.
    if (!bestRemote || *match > bestMatch || (*match == bestMatch && patternLength > bestPattern)) {
      bestRemote = &entry;
      bestMatch = *match;
      bestPattern = patternLength;
    }
  }
  if (bestRemote) return bestRemote->price;
  return std::nullopt;
}

double PriceTable::cost(const TokenUsage& usage, std::optional<std::string_view> model) const {
  return costAt(usage, price(model));
}

double PriceTable::costAt(const TokenUsage& usage, const std::optional<ModelPrice>& p) {
  if (!p) return 0;
  // Cache prices that are not given follow from the input price: at 3 dollars, a 5-minute write
  // costs 3.75, a 1-hour write 6 and a read 0.3.
  const double write5m = p->cacheWrite5m.value_or(1.25 * p->input);
  const double write1h = p->cacheWrite1h.value_or(2 * p->input);
  const double read = p->cacheRead.value_or(0.1 * p->input);
  double sum = static_cast<double>(usage.input) * p->input;
  sum += static_cast<double>(usage.output) * p->output;
  sum += static_cast<double>(usage.cacheWrite5m) * write5m;
  sum += static_cast<double>(usage.cacheWrite1h) * write1h;
  sum += static_cast<double>(usage.cacheRead) * read;
  // Prices are per million tokens: 200,000 input tokens at 3 dollars add 600,000 to the sum, which
  // makes 0.6 dollars.
  return sum / 1'000'000;
}

double PriceMemo::cost(const TokenUsage& usage, const std::optional<std::string>& model) {
  if (!model) return 0;
  auto found = prices_.find(*model);
  // A model without a price is remembered too, so the search through keys and patterns is not
  // repeated for it. The memo refers to the table, which must outlive it, and does not notice
  // prices changed after the first lookup.
  if (found == prices_.end()) found = prices_.emplace(*model, table_.price(*model)).first;
  return PriceTable::costAt(usage, found->second);
}

int64_t PriceTable::contextWindow(std::optional<std::string_view> model) const {
  // The marker is sought in the name as given, before any lowercasing, and outranks a context size
  // from the table.
  if (model && model->find("[1m]") != std::string_view::npos) return 1'000'000;
  // Remote entries carry no context size, so a model priced only by them gets the default window.
  if (auto p = price(model); p && p->context) return *p->context;
  return kDefaultContextWindow;
}

}  // namespace zunta::usage
