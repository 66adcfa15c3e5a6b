/*
 * Finds programs on disk and asks them for their version. Directory lists come from PATH, the
 * login shell's PATH and fixed tool folders, in that order; the list with the shell's part is
 * built on first need and kept in cachedDirs_ under lock_. Children are started through runIn,
 * which turns a time-out, a thrown std::exception or output that is not UTF-8 into no value.
 * UTF8Locale separately chooses a UTF-8 value for LANG.
 */
#include "foundation/executable_locator.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <set>

#include "foundation/child_process.h"
#include "foundation/platform.h"
#include "foundation/text.h"

namespace zunta::foundation {
namespace {

std::vector<std::string> splitPath(const std::string& value) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(':', start);
    if (end == std::string::npos) end = value.size();
    // Empty pieces are dropped, so "/a::/b:" gives "/a" and "/b"; firstIn relies on this when it
    // reads the last character of a directory.
    if (end > start) pieces.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

// ESC "[" digits-and-semicolons one-ASCII-letter sequences removed.
std::string withoutColourEscapes(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\x1B' && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && ((text[end] >= '0' && text[end] <= '9') || text[end] == ';')) ++end;
      // Only a complete sequence is skipped: ESC "[1;31mv2" becomes "v2", while an unfinished one
      // is copied, ESC included.
      if (end < text.size() &&
          ((text[end] >= 'A' && text[end] <= 'Z') || (text[end] >= 'a' && text[end] <= 'z'))) {
        i = end + 1;
        continue;
      }
    }
    result += text[i++];
  }
  return result;
}

// Split at every line-end character: LF, VT, FF, CR, NEL, LS, PS.
std::vector<std::string> splitAtLineEnds(const std::string& text) {
  std::vector<std::string> lines;
  std::string current;
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    std::size_t width = 0;
    // CR LF counts as two line ends; the empty piece between them is dropped below, so it adds no
    // line.
    if (c >= 0x0A && c <= 0x0D) {
      width = 1;
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x85) {
      width = 2;
    } else if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
               (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      width = 3;
    }
    if (width == 0) {
      current += text[i];
      continue;
    }
    if (!current.empty()) lines.push_back(current);
    current.clear();
    // The loop's own ++i steps over the last byte of the line end.
    i += width - 1;
  }
  if (!current.empty()) lines.push_back(current);
  return lines;
}

std::string joined(const std::vector<std::string>& dirs) {
  std::string value;
  for (const auto& dir : dirs) value += (value.empty() ? "" : ":") + dir;
  return value;
}

bool mentionsWarning(std::string line) {
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  return line.find("warning") != std::string::npos;
}

}  // namespace

ExecutableLocator::ExecutableLocator(Environment environment) : environment_(std::move(environment)) {}

// Takes no lock itself, since searchDirectories calls it while holding lock_.
std::vector<std::string> ExecutableLocator::directories(bool loginShell) {
  const std::string home = platform::homeDirectory(environment_);
  std::vector<std::string> candidates;
  if (auto found = environment_.find("PATH"); found != environment_.end())
    candidates = splitPath(found->second);
  if (loginShell) {
    auto shell = environment_.find("SHELL");
    for (auto& piece : splitPath(loginShellPath(
             shell == environment_.end() ? std::nullopt : std::optional<std::string>(shell->second),
             environment_))) {
      candidates.push_back(std::move(piece));
    }
  }
  for (auto& folder : platform::fixedToolFolders(home)) candidates.push_back(std::move(folder));

  std::vector<std::string> kept;
  std::set<std::string> seen;
  for (auto& candidate : candidates) {
    // The first occurrence wins, so a directory named in PATH keeps its earlier place when the
    // shell or the fixed folders repeat it.
    if (!candidate.empty() && seen.insert(candidate).second) kept.push_back(std::move(candidate));
  }
  return kept;
}

std::vector<std::string> ExecutableLocator::searchDirectories() {
  std::lock_guard guard(lock_);
  // The lock is held while the login shell runs, so concurrent callers wait for one result instead
  // of each starting a shell.
  if (!cachedDirs_) cachedDirs_ = directories(true);
  return *cachedDirs_;
}

std::string ExecutableLocator::pathValue() {
  return joined(searchDirectories());
}

// Starts no shell: it answers from the cached list, or else from PATH and the fixed folders,
// without caching that shorter list.
std::string ExecutableLocator::knownPathValue() {
  {
    std::lock_guard guard(lock_);
    if (cachedDirs_) return joined(*cachedDirs_);
  }
  return joined(directories(false));
}

bool ExecutableLocator::isExecutableFile(const std::string& path) {
  struct stat info {};
  // Directories are ruled out explicitly because X_OK also succeeds on one that may be entered.
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ExecutableLocator::locate(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.front() == '/' || name.rfind("~/", 0) == 0) {
    // substr(1) keeps the slash: "~/bin/x" with home "/home/u" becomes "/home/u/bin/x".
    std::string path = name.front() == '~' ? platform::homeDirectory(environment_) + name.substr(1) : name;
    if (isExecutableFile(path)) return path;
    return std::nullopt;
  }
  // PATH comes first in the whole search path too, so what it finds is what the whole search finds.
  if (auto found = environment_.find("PATH"); found != environment_.end())
    if (auto path = firstIn(splitPath(found->second), name)) return path;
  // Reached only when PATH has no match, so the first call that gets here may have to wait for the
  // login shell.
  return firstIn(searchDirectories(), name);
}

std::optional<std::string> ExecutableLocator::firstIn(const std::vector<std::string>& dirs,
                                                      const std::string& name) {
  for (const auto& dir : dirs) {
    std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
    if (isExecutableFile(candidate)) return candidate;
  }
  return std::nullopt;
}

std::optional<std::string> ExecutableLocator::version(const std::string& executable,
                                                      const std::vector<std::string>& args,
                                                      std::chrono::milliseconds timeout) {
  if (args.empty()) return std::nullopt;
  // The child gets the full search path, so an interpreter that a script looks up through PATH is
  // sought in the same directories.
  auto output = run(executable, args, timeout, {{"PATH", pathValue()}, {"NO_COLOR", "1"}});
  if (!output || output->empty()) return std::nullopt;
  for (const auto& raw : splitAtLineEnds(withoutColourEscapes(*output))) {
    std::string line = trimSpaces(raw);
    // Warnings may precede the version, as stderr is merged in: "(node:12) Warning: x" followed by
    // "v1.2" answers "v1.2".
    if (line.empty() || line.rfind("(node:", 0) == 0 || mentionsWarning(line)) continue;
    return line;
  }
  return std::nullopt;
}

std::optional<std::string> ExecutableLocator::run(const std::string& executable,
                                                  const std::vector<std::string>& args,
                                                  std::chrono::milliseconds timeout,
                                                  const Environment& entries) const {
  Environment environment = environment_;
  // Entries override the locator's own variables, in the copy only.
  for (const auto& [name, value] : entries) environment[name] = value;
  return runIn(environment, executable, args, timeout);
}

std::optional<std::string> ExecutableLocator::runIn(const Environment& environment,
                                                    const std::string& executable,
                                                    const std::vector<std::string>& args,
                                                    std::chrono::milliseconds timeout) {
  ChildRequest request;
  request.executable = executable;
  request.args = args;
  request.environment = environment;
  request.mergeOutput = true;
  request.timeout = timeout;
  try {
    ChildOutcome outcome = runChild(request);
    // The exit status is not consulted: a program that prints its version and exits with 1 still
    // yields its text.
    if (outcome.timedOut || !isValidUtf8(outcome.out)) return std::nullopt;
    return outcome.out;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::string ExecutableLocator::loginShellPath(const std::optional<std::string>& shell,
                                              const Environment& environment) {
  // A SHELL that is set but empty counts as absent here.
  const std::string program = shell && !shell->empty() ? *shell : platform::fallbackShell();
  // The shell expands $PATH itself, after -l has made it read its login files. printf '%s' adds no
  // newline, which would otherwise stick to the last directory. After three seconds the shell is
  // stopped and the result is empty, leaving the other sources.
  auto output = runIn(environment, program, {"-l", "-c", "printf '%s' \"$PATH\""}, std::chrono::seconds(3));
  return output.value_or("");
}

std::string UTF8Locale::lang(const Environment& env, const std::string& preferred,
                             const std::function<bool(const std::string&)>& exists) {
  if (auto found = env.find("LANG"); found != env.end() && isUTF8(found->second)) return found->second;
  std::string base = preferred;
  for (std::size_t start = 0; start <= preferred.size();) {
    std::size_t end = preferred.find('@', start);
    if (end == std::string::npos) end = preferred.size();
    if (end > start) {
      // The first non-empty piece between "@" signs: "pt_BR@currency=BRL" gives "pt_BR", hence the
      // candidate "pt_BR.UTF-8".
      base = preferred.substr(start, end - start);
      break;
    }
    start = end + 1;
  }
  const std::string candidate = base + ".UTF-8";
  // An empty exists function confirms nothing, so the platform's fallback is used.
  if (exists && exists(candidate)) return candidate;
  return platform::fallbackUTF8Locale();
}

bool UTF8Locale::isUTF8(const std::string& value) {
  std::string upper = value;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  // Both spellings count in either case, so "en_US.utf8" passes.
  return upper.find("UTF-8") != std::string::npos || upper.find("UTF8") != std::string::npos;
}

bool UTF8Locale::defaultExists(const std::string& candidate) {
  return platform::localeExists(candidate);
}

}  // namespace zunta::foundation
