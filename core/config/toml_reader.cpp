/*
 * Gives typed access to tables parsed by toml++, with error messages in Portuguese. Callers
 * parse() a text and then ask for values by key: an absent key comes back as an empty optional or
 * a null pointer, while a wrong type passes through wrongType() to fail(), which throws
 * ConfigError with the file and line. join() builds the key paths shown in those messages. The
 * tables and arrays handed out are borrowed from the parsed table, which must outlive them.
 */
#include "config/toml_reader.h"

#include "foundation/config_error.h"
#include "foundation/string_restrict.h"

namespace zunta::config {
namespace {

std::string_view typeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::string:
      return "texto";
    case toml::node_type::integer:
      return "número inteiro";
    case toml::node_type::floating_point:
      return "número decimal";
    case toml::node_type::boolean:
      return "booleano";
    case toml::node_type::array:
      return "lista";
    case toml::node_type::table:
      return "tabela";
    // Dates, times and date-times share this wording.
    default:
      return "data ou hora";
  }
}

bool isBare(std::string_view key) {
  if (key.empty()) return false;
  // Read as unsigned char because std::isalnum is undefined for negative values, which bytes of
  // UTF-8 text may be where char is signed.
  for (unsigned char c : key) {
    if (!(std::isalnum(c) || c == '_' || c == '-')) return false;
  }
  return true;
}

}  // namespace

toml::table TomlReader::parse(std::string_view text) const {
  try {
    return toml::parse(text, std::string_view(file_));
  } catch (const toml::parse_error& error) {
    // Translated here so that callers meet a syntax error as the same exception type as a wrong
    // value.
    throw ConfigError::parse(file_, "linha " + std::to_string(error.source().begin.line) + ": " +
                                        std::string(error.description()));
  }
}

// An empty path stands for the root table and adds no dot. `teams` with `my team` gives `teams."my
// team"`.
std::string TomlReader::join(const std::string& path, std::string_view key) {
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
  std::string part = isBare(key) ? std::string(key) : "\"" + std::string(key) + "\"";
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
  return path.empty() ? part : path + "." + part;
}

void TomlReader::fail(const toml::node& node, const std::string& detail) const {
  auto line = node.source().begin.line;
  throw ConfigError::parse(file_, line > 0 ? "linha " + std::to_string(line) + ": " + detail : detail);
}

// For example: `teams.x.name precisa ser texto, não número inteiro`.
void TomlReader::wrongType(const toml::node& node, const std::string& keyPath,
                           std::string_view expected) const {
  fail(node, keyPath + " precisa ser " + std::string(expected) + ", não " + std::string(typeName(node)));
}

void TomlReader::invalidWord(const toml::node& node, const std::string& keyPath, const std::string& value,
                             std::string_view allowed) const {
  fail(node, keyPath + ": valor inválido \"" + value + "\" (use " + std::string(allowed) + ")");
}

std::optional<std::string> TomlReader::string(const toml::table& table, std::string_view key,
                                              const std::string& path) const {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  // value() is the permissive getter of toml++, so is_string() makes sure that only a real TOML
  // string is accepted.
  if (auto value = node->value<std::string>(); value && node->is_string()) return value;
  // Needs no return after it, since wrongType() is declared noreturn and always throws.
  wrongType(*node, join(path, key), "texto");
}

// An empty list gives an empty vector, which callers can tell apart from an absent key.
std::optional<std::vector<std::string>> TomlReader::strings(const toml::table& table, std::string_view key,
                                                            const std::string& path) const {
  const toml::array* list = array(table, key, path);
  if (!list) return std::nullopt;
  std::vector<std::string> result;
  result.reserve(list->size());
  for (std::size_t i = 0; i < list->size(); ++i) {
    const toml::node& item = *list->get(i);
    // TOML arrays may mix types, so each item is checked; the message carries its zero-based
    // index, such as `[2]`.
    if (!item.is_string()) wrongType(item, join(path, key) + "[" + std::to_string(i) + "]", "texto");
    result.push_back(*item.value<std::string>());
  }
  return result;
}

std::optional<std::map<std::string, std::string>> TomlReader::stringTable(const toml::table& table,
                                                                          std::string_view key,
                                                                          const std::string& path) const {
  // `this->` is required because the parameter `table` hides the member function of the same name.
  const toml::table* values = this->table(table, key, path);
  if (!values) return std::nullopt;
  std::map<std::string, std::string> result;
  std::string tablePath = join(path, key);
  for (const auto& [name, node] : *values) {
    if (!node.is_string()) wrongType(node, join(tablePath, name.str()), "texto");
    // The type check above guarantees a value to dereference. Names and values are copied, so the
    // map does not depend on the parsed table.
    result.emplace(std::string(name.str()), *node.value<std::string>());
  }
  return result;
}

std::optional<bool> TomlReader::boolean(const toml::table& table, std::string_view key,
                                        const std::string& path) const {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  // Strict: 0, 1 and "true" are not taken as booleans. Once past this check, as_boolean() cannot
  // be null.
  if (!node->is_boolean()) wrongType(*node, join(path, key), "booleano (true ou false)");
  return node->as_boolean()->get();
}

std::optional<long long> TomlReader::integer(const toml::table& table, std::string_view key,
                                             const std::string& path) const {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  // A float is refused even when it is whole, so 3.0 is an error here.
  if (!node->is_integer()) wrongType(*node, join(path, key), "número inteiro");
  return node->as_integer()->get();
}

// Takes no path because it reports no errors, unlike the other readers.
std::optional<double> TomlReader::number(const toml::table& table, std::string_view key) const {
  const toml::node* node = table.get(key);
  if (!node) return std::nullopt;
  if (node->is_floating_point()) return node->as_floating_point()->get();
  // Lets a whole number such as 100 serve where a decimal is expected; beyond 2^53 the double may
  // be rounded.
  if (node->is_integer()) return static_cast<double>(node->as_integer()->get());
  return std::nullopt;
}

// Null means only that the key is absent, since a value of another type throws.
const toml::table* TomlReader::table(const toml::table& table, std::string_view key,
                                     const std::string& path) const {
  const toml::node* node = table.get(key);
  if (!node) return nullptr;
  if (!node->is_table()) wrongType(*node, join(path, key), "uma tabela");
  return node->as_table();
}

const toml::array* TomlReader::array(const toml::table& table, std::string_view key,
                                     const std::string& path) const {
  const toml::node* node = table.get(key);
  if (!node) return nullptr;
  // Checks the container alone; the types of the items are left to the caller, as strings() does.
  if (!node->is_array()) wrongType(*node, join(path, key), "uma lista");
  return node->as_array();
}

}  // namespace zunta::config
