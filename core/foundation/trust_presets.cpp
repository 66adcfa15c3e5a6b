/*
 * Settles folder trust from two sources, an agent's JSON configuration and the text of a terminal
 * screen. isTrusted loads the configuration, then lets trustedAncestor walk from the folder
 * towards the root, looking each level up in the projects object and stopping at a repository top.
 * acceptKeys needs only the screen: choiceOf reduces each line to its wording, and the last block
 * of Yes/No lines tells how far the cursor must move. Nothing is kept between calls, so the
 * configuration is read afresh each time.
 */
#include "foundation/trust_presets.h"

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "foundation/atomic_file.h"
#include "foundation/platform.h"
#include "foundation/text.h"

namespace zunta::foundation {
namespace fs = std::filesystem;

namespace {

// The size check keeps the root as "/" instead of shrinking it to nothing; "/a/b//" becomes
// "/a/b".
std::string withoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// "/a/b" gives "/a", then "/", and the root is its own parent; trustedAncestor ends its walk on
// that or on the empty result of a path without a slash.
std::string parentOf(const std::string& path) {
  std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::optional<std::string> realPath(const std::string& folder) {
  // With a null buffer realpath allocates the result with malloc, so it must be released with
  // free, not delete.
  std::unique_ptr<char, decltype(&free)> resolved(::realpath(folder.c_str(), nullptr), &free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

// A git repository's top level or a linked worktree: a trusted folder above it does not count.
bool isRepositoryTop(const std::string& path) {
  // The error_code overload answers false for a path that cannot be examined, where the other one
  // would throw. A .git file counts as much as a directory, which covers linked worktrees.
  std::error_code error;
  return fs::exists(fs::path(path) / ".git", error);
}

// What one screen line says as a choice of a selection list: whether the cursor mark stands before
// it, and its text without frame, mark and number ("❯ 1. Yes, proceed" -> selected, "Yes, proceed").
struct Choice {
  bool selected = false;
  std::string text;
};

// Strips marks in any order and number until a whole pass removes none. Each mark must be
// non-empty, since an empty one would match forever. Marks are compared as whole strings because
// the frame and cursor characters take several bytes in UTF-8.
std::string_view skipAny(std::string_view text, std::initializer_list<std::string_view> marks) {
  for (bool again = true; again;) {
    again = false;
    for (auto mark : marks) {
      if (text.starts_with(mark)) {
        text.remove_prefix(mark.size());
        again = true;
      }
    }
  }
  return text;
}

Choice choiceOf(std::string_view line) {
  Choice choice;
  line = skipAny(line, {" ", "\t", "│", "┃", "║"});
  std::string_view rest = skipAny(line, {"❯", "›", ">"});
  // A shorter rest means that at least one cursor mark was removed.
  choice.selected = rest.size() != line.size();
  rest = skipAny(rest, {" ", "\t"});
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  // Digits go only when a dot follows: "2. No, exit" becomes "No, exit", while "3 files" stays
  // whole.
  if (digits > 0 && digits < rest.size() && rest[digits] == '.')
    rest = skipAny(rest.substr(digits + 1), {" "});
  choice.text = std::string(rest);
  return choice;
}

// The word itself, not a longer one ("No, exit" but not "Notes").
bool beginsWithWord(const std::string& text, std::string_view word) {
  if (!text.starts_with(word)) return false;
  if (text.size() == word.size()) return true;
  char next = text[word.size()];
  return !((next >= 'A' && next <= 'Z') || (next >= 'a' && next <= 'z'));
}

bool isYesOrNo(const std::string& text) {
  return beginsWithWord(text, "Yes") || beginsWithWord(text, "No");
}

fs::path claudeConfigFile(const Environment& environment) {
  if (auto dir = environment.find("CLAUDE_CONFIG_DIR"); dir != environment.end()) {
    std::string value = dir->second;
    // Nothing but the leading "~" is replaced, so "~/x" becomes the home directory followed by
    // "/x".
    if (!value.empty() && value.front() == '~')
      value = platform::homeDirectory(environment) + value.substr(1);
    return value + "/.claude.json";
  }
  return platform::homeDirectory(environment) + "/.claude.json";
}

}  // namespace

std::optional<TrustAdapter> TrustPresets::adapter(std::string_view text) {
  if (text == "claude") return TrustAdapter::claude;
  return std::nullopt;
}

std::string_view TrustPresets::name(TrustAdapter adapter) {
  switch (adapter) {
    case TrustAdapter::claude:
      return "claude";
  }
  return "claude";
}

std::string_view TrustPresets::questionPattern(TrustAdapter adapter) {
  switch (adapter) {
    case TrustAdapter::claude:
      // "Trust this folder?", "Trust this repository?" and the older "Do you trust the files in this
      // folder?".
      return "(?i)trust this (?:folder|repository)|do you trust the files";
  }
  return {};
}

bool TrustPresets::isTrusted(TrustAdapter adapter, const std::string& folder,
                             const Environment& environment) {
  auto contents = readFile(claudeConfigFile(environment));
  if (!contents) return false;
  // The last argument turns exceptions off: malformed JSON comes back as a discarded value, tested
  // on the next line.
  nlohmann::json document = nlohmann::json::parse(*contents, nullptr, false);
  if (document.is_discarded() || !document.is_object()) return false;
  auto projects = document.find("projects");
  if (projects == document.end() || !projects->is_object()) return false;
  return trustedAncestor(
      folder,
      [&](const std::string& path) {
        auto entry = projects->find(path);
        if (entry == projects->end() || !entry->is_object()) return false;
        auto accepted = entry->find("hasTrustDialogAccepted");
        // The type is checked before get<bool>(), which throws on a value that is not a boolean.
        return accepted != entry->end() && accepted->is_boolean() && accepted->get<bool>();
      },
      isRepositoryTop);
}

// Turns the distance between the selected line and the first "Yes" line into key presses. With "1.
// Yes, proceed" above "❯ 2. No, exit", selected is 1 and yes is 0, so the keys are Up, Enter; with
// the cursor already on Yes it is Enter alone.
std::optional<std::vector<std::string>> TrustPresets::acceptKeys(TrustAdapter, const std::string& screen) {
  // The last run of consecutive "Yes…"/"No…" lines is the question's list of choices.
  std::vector<Choice> choices;
  std::size_t start = 0;
  bool inRun = false;
  while (start <= screen.size()) {
    std::size_t end = screen.find('\n', start);
    if (end == std::string::npos) end = screen.size();
    Choice choice = choiceOf(std::string_view(screen).substr(start, end - start));
    if (isYesOrNo(choice.text)) {
      // Cleared only when a new run begins, so the latest run survives any other text printed
      // below it.
      if (!inRun) choices.clear();
      choices.push_back(std::move(choice));
      inRun = true;
    } else if (!choice.text.empty()) {
      // Lines with nothing left after stripping, such as blank ones, do not end the run, so
      // choices may be spaced apart.
      inRun = false;
    }
    start = end + 1;
  }
  std::optional<long> selected, yes;
  for (std::size_t i = 0; i < choices.size(); ++i) {
    if (choices[i].selected && !selected) selected = static_cast<long>(i);
    if (beginsWithWord(choices[i].text, "Yes") && !yes) yes = static_cast<long>(i);
  }
  if (!selected || !yes) return std::nullopt;
  std::vector<std::string> keys;
  // At most one of these two loops runs; neither does when the cursor is already on the wanted
  // choice.
  for (long step = *selected; step < *yes; ++step) keys.emplace_back("Down");
  for (long step = *selected; step > *yes; --step) keys.emplace_back("Up");
  keys.emplace_back("Enter");
  return keys;
}

bool TrustPresets::trustedAncestor(const std::string& folder,
                                   const std::function<bool(const std::string&)>& predicate,
                                   const std::function<bool(const std::string&)>& last) {
  // A folder reached through a symbolic link has two spellings with different ancestors, and
  // either may be the recorded one. A folder that cannot be resolved still gets its lexical
  // spelling.
  std::vector<std::string> starts;
  if (auto real = realPath(folder)) starts.push_back(withoutTrailingSlash(*real));
  std::error_code error;
  fs::path absolute = fs::absolute(folder, error);
  if (!error) {
    std::string lexical = withoutTrailingSlash(absolute.lexically_normal().string());
    if (starts.empty() || starts.front() != lexical) starts.push_back(lexical);
  }
  for (const auto& start : starts) {
    std::string current = start;
    while (!current.empty()) {
      if (predicate(current)) return true;
      // File names may arrive with decomposed accents while the recorded path is composed; the
      // second lookup is made only when the two spellings differ.
      if (std::string composed = toNFC(current); composed != current && predicate(composed)) return true;
      // Tested after the predicate, so an entry for the repository top itself still counts. The
      // break ends this spelling's walk only; the other one is still tried.
      if (last && last(current)) break;
      std::string parent = parentOf(current);
      if (parent == current) break;
      current = parent;
    }
  }
  return false;
}

}  // namespace zunta::foundation
