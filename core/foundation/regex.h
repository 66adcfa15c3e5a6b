#pragma once
// The one regular expression type: an ICU pattern matched by code point under a time limit. Patterns
// and texts from outside (configuration, the remote price list, pane output) must not run away: a
// search that hits the limit counts as no match, and a replacement that hits it leaves the text as it was.
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::foundation {

class Regex {
 public:
  // In ICU match steps (roughly milliseconds); 0 means no limit.
  static constexpr int kDefaultTimeLimit = 200;

  struct Options {
    bool caseInsensitive = false;
    int timeLimit = kDefaultTimeLimit;
  };

  // None when the text is not a valid pattern.
  static std::optional<Regex> compile(std::string_view pattern, Options options);
  static std::optional<Regex> compile(std::string_view pattern) { return compile(pattern, Options{}); }
  static bool compiles(std::string_view pattern) { return compile(pattern).has_value(); }
  // Texts taken as valid without compiling: the embedded catalogs' own patterns, which the catalog
  // tests compile one by one, so that a configuration load compiles only the patterns the user wrote.
  using Known = std::set<std::string, std::less<>>;
  static bool compiles(std::string_view pattern, const Known& known) {
    return known.contains(pattern) || compiles(pattern);
  }

  // The first match anywhere in `text`: the whole match, then every capture group ("" when a group did
  // not take part). None when nothing matches or the time limit was hit.
  std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
  bool matches(std::string_view text) const { return firstMatch(text).has_value(); }
  // The same groups when the whole of `text` matches.
  std::optional<std::vector<std::string>> wholeMatch(std::string_view text) const;
  // The length of the first match in UTF-16 code units (as ICU counts).
  std::optional<int32_t> firstMatchLength(std::string_view text) const;
  // Every match replaced by `replacement`, taken literally.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

  void setTimeLimit(int steps) { options_.timeLimit = steps; }
  const std::string& text() const { return text_; }

 private:
  struct Compiled;
  Regex(std::shared_ptr<const Compiled> compiled, std::string text, Options options)
      : compiled_(std::move(compiled)), text_(std::move(text)), options_(options) {}

  std::shared_ptr<const Compiled> compiled_;  // shared by copies, only read after compiling
  std::string text_;
  Options options_;
};

}  // namespace zunta::foundation
