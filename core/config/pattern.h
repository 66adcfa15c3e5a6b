#pragma once
// The configuration's regular expressions: ICU patterns, matched by code point. Patterns and texts from
// outside are matched under a time limit; a pattern that hits it counts as no match.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::config {

class Pattern {
 public:
  // None when the text is not a valid pattern.
  static std::optional<Pattern> compile(std::string_view pattern);
  static bool compiles(std::string_view pattern) { return compile(pattern).has_value(); }

  // The first match anywhere in `text`: the whole match, then every capture group ("" when a group did
  // not take part). None when nothing matches or the time limit was hit.
  std::optional<std::vector<std::string>> firstMatch(std::string_view text) const;
  bool matches(std::string_view text) const { return firstMatch(text).has_value(); }
  // `text` with every match replaced by `replacement` (taken literally); the text unchanged when the
  // time limit was hit.
  std::string replaceAll(std::string_view text, std::string_view replacement) const;

  // In ICU match steps (roughly milliseconds); 0 means no limit.
  void setTimeLimit(int steps) { timeLimit_ = steps; }
  const std::string& text() const { return text_; }

 private:
  struct Compiled;
  Pattern(std::shared_ptr<const Compiled> compiled, std::string text)
      : compiled_(std::move(compiled)), text_(std::move(text)) {}

  std::shared_ptr<const Compiled> compiled_;
  std::string text_;
  int timeLimit_ = kDefaultTimeLimit;

 public:
  static constexpr int kDefaultTimeLimit = 200;
};

}  // namespace zunta::config
