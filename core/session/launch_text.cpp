/*
 * Splits and replaces plain text in a single pass, with no quoting or escape rules.
 */
#include "session/launch_text.h"

namespace zunta::session {

std::vector<std::string> commandWords(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  // "a  b " gives "a" and "b": the pieces between the two blanks and after the last one are empty
  // and dropped.
  while (start <= text.size()) {
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    if (end > start) out.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
  if (from.empty()) return text;
  std::size_t at = 0;
  while ((at = text.find(from, at)) != std::string::npos) {
    text.replace(at, from.size(), to);
    // Steps over the inserted text. Replacing "a" by "ab" in "aa" gives "abab"; searching from the
    // same place would find the new "a" forever.
    at += to.size();
  }
  return text;
}

}  // namespace zunta::session
