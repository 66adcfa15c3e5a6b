// Whether a pasted instruction still stands unsubmitted in the agent's prompt.
#include "foundation/regex.h"
#include "foundation/text.h"
#include "foundation/tmux.h"

namespace zunta::foundation {

namespace {

// Lines split at every line-break character, trimmed, empty ones dropped.
std::vector<std::string> nonEmptyLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  auto flush = [&] {
    auto line = trimWhitespace(current);
    if (!line.empty()) lines.push_back(std::move(line));
    current.clear();
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = text[i];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f') {
      flush();
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      flush();
      i += 1;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      flush();
      i += 2;
    } else {
      current += text[i];
    }
  }
  flush();
  return lines;
}

// Pane output is outside text and the check runs between keystrokes: a short time limit.
constexpr int kBusyTimeLimit = 50;

}  // namespace

namespace {

// The captured lines under the last one that holds the prompt's end, when that line is among the
// last 4 non-empty ones; nothing when the end is too short to tell or not there.
std::optional<std::vector<std::string>> linesUnderPromptEnd(const std::string& prompt,
                                                            const std::string& captured) {
  auto promptLines = nonEmptyLines(prompt);
  if (promptLines.empty()) return std::nullopt;
  std::string tail = trimWhitespace(graphemeSuffix(promptLines.back(), 24));
  if (graphemeCount(tail) <= 5) return std::nullopt;

  auto lines = nonEmptyLines(captured);
  std::size_t found = lines.size();
  for (std::size_t i = lines.size(); i-- > 0;) {
    if (lines[i].find(tail) != std::string::npos) {
      found = i;
      break;
    }
  }
  if (found == lines.size() || lines.size() - found > 4) return std::nullopt;
  return std::vector<std::string>(lines.begin() + static_cast<long>(found) + 1, lines.end());
}

}  // namespace

bool Tmux::shouldRetrySubmit(const std::string& prompt, const std::string& captured,
                             const std::optional<std::string>& busy) {
  const auto under = linesUnderPromptEnd(prompt, captured);
  if (!under) return false;
  if (!busy) return true;
  auto matcher = Regex::compile(*busy, {.timeLimit = kBusyTimeLimit});
  if (!matcher) return true;
  for (const auto& line : *under) {
    if (matcher->matches(line)) return false;
  }
  return true;
}

bool Tmux::standsUnsent(const std::string& prompt, const std::string& beforeEnter,
                        const std::string& captured, const std::optional<std::string>& busy) {
  if (!shouldRetrySubmit(prompt, captured, busy)) return false;
  return linesUnderPromptEnd(prompt, beforeEnter) == linesUnderPromptEnd(prompt, captured);
}

}  // namespace zunta::foundation
