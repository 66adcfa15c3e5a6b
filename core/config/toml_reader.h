#pragma once
// Lenient reading of the configuration's TOML texts: unknown keys are ignored, missing keys stay absent,
// and a value of the wrong type is a parse error of the whole text that names the key and its line.
#include <toml++/toml.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::config {

class TomlReader {
 public:
  explicit TomlReader(std::string file) : file_(std::move(file)) {}

  const std::string& file() const { return file_; }

  // Syntax errors become ConfigError::parse with "linha <n>: <parser message>".
  toml::table parse(std::string_view text) const;

  // Each reader takes the table, the key and the dotted path of the table (for messages).
  std::optional<std::string> string(const toml::table& table, std::string_view key,
                                    const std::string& path) const;
  std::optional<std::vector<std::string>> strings(const toml::table& table, std::string_view key,
                                                  const std::string& path) const;
  std::optional<std::map<std::string, std::string>> stringTable(const toml::table& table,
                                                                std::string_view key,
                                                                const std::string& path) const;
  std::optional<bool> boolean(const toml::table& table, std::string_view key, const std::string& path) const;
  std::optional<long long> integer(const toml::table& table, std::string_view key,
                                   const std::string& path) const;
  // A float or an integer; anything else counts as absent.
  std::optional<double> number(const toml::table& table, std::string_view key) const;
  const toml::table* table(const toml::table& table, std::string_view key, const std::string& path) const;
  const toml::array* array(const toml::table& table, std::string_view key, const std::string& path) const;

  // A string that must be one of the words of an enumeration.
  template <class E, class From>
  std::optional<E> word(const toml::table& table, std::string_view key, const std::string& path, From from,
                        std::string_view allowed) const {
    auto text = string(table, key, path);
    if (!text) return std::nullopt;
    if (auto value = from(*text)) return *value;
    invalidWord(*table.get(key), join(path, key), *text, allowed);
  }

  // Every key of `table` whose value must itself be a table: (key, table, path of that table).
  template <class Fn>
  void eachTable(const toml::table& table, const std::string& path, Fn&& fn) const {
    for (const auto& [key, node] : table) {
      std::string childPath = join(path, key.str());
      const toml::table* child = node.as_table();
      if (!child) wrongType(node, childPath, "uma tabela");
      fn(std::string(key.str()), *child, childPath);
    }
  }

  [[noreturn]] void wrongType(const toml::node& node, const std::string& keyPath,
                              std::string_view expected) const;
  [[noreturn]] void invalidWord(const toml::node& node, const std::string& keyPath, const std::string& value,
                                std::string_view allowed) const;
  [[noreturn]] void fail(const toml::node& node, const std::string& detail) const;

  // "agents.claude" + "cmd"; keys that are not bare are quoted.
  static std::string join(const std::string& path, std::string_view key);

 private:
  std::string file_;
};

// The entries of one kind's table (`[<kind>.<id>]`) of a whole text; no such table gives no entries.
template <class Entry, class Decode>
std::map<std::string, Entry> decodeTables(std::string_view text, const std::string& file,
                                          std::string_view kind, Decode decode) {
  TomlReader reader(file);
  toml::table root = reader.parse(text);
  std::map<std::string, Entry> entries;
  if (const toml::table* table = reader.table(root, kind, "")) {
    reader.eachTable(*table, std::string(kind),
                     [&](std::string id, const toml::table& t, const std::string& p) {
                       entries.emplace(std::move(id), decode(reader, t, p));
                     });
  }
  return entries;
}

}  // namespace zunta::config
