/*
 * Names the handoff files of a worktree, supplies the texts that ask for a handoff, and keeps the
 * files out of git through its exclude file. For the last, git is asked where that file is, its
 * lines are searched, and the missing pattern is appended or a new file written. That part is best
 * effort and mostly returns quietly, while the check of the folder throws with a message for the
 * user.
 */
#include "session/handoff.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "config/user_templates.h"
#include "foundation/atomic_file.h"
#include "foundation/own_folder.h"
#include "foundation/shell.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::session::Handoff {
namespace {

// The trailing slash makes git match folders only, at whatever depth they lie.
constexpr std::string_view kIgnoredLine = ".zunta/";
constexpr std::string_view kIgnoreComment = "# Arquivos de repasse do Zunta";

// Git is asked because in a linked worktree .git is a file and the exclude file belongs to the
// main repository. Nothing is answered when git cannot run or fails.
std::optional<std::filesystem::path> excludeFile(const std::string& worktree, const foundation::Git& git) {
  foundation::Shell::Options options;
  options.cwd = worktree;
  foundation::Shell::Result result;
  try {
    result = foundation::Shell::run(git.host(), git.executable(), {"rev-parse", "--git-path", "info/exclude"},
                                    options);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // The shortest usable answer is one character and its line feed, so front() below has something
  // to read.
  if (!result.ok() || result.out.size() < 2 || result.out.back() != '\n') return std::nullopt;
  // One line feed ends the path; the path itself may hold blanks and line feeds.
  const std::string path = result.out.substr(0, result.out.size() - 1);
  if (path.front() == '/') return std::filesystem::path(path);
  // A relative answer counts from the folder git ran in: .git/info/exclude lies under the
  // worktree.
  return std::filesystem::path(worktree) / path;
}

// Compares whole lines without their surrounding blanks, so a commented-out or longer pattern does
// not count as present.
bool alreadyIgnored(std::string_view text, std::string_view ignored) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (foundation::trimBlanks(line) == ignored) return true;
    // Needed before the removal: npos + 1 wraps to 0, and the loop would never end on a last line
    // without a line feed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// One write at the end of a file of the folder, when it exists and takes writes; a link there is not
// followed.
void appendTo(int folder, const std::string& name, std::string_view text) {
  // O_APPEND puts the text at the current end, even when another process has added lines since the
  // file was read.
  const int fd = ::openat(folder, name.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  foundation::writeAll(fd, text);
  ::close(fd);
}

}  // namespace

std::filesystem::path url(const std::string& worktree) {
  return std::filesystem::path(worktree) / relativePath;
}

std::filesystem::path conversationURL(const std::string& worktree) {
  return std::filesystem::path(worktree) / conversationPath;
}

// The user's own request, or the built-in one when the file is missing, is not valid UTF-8 or
// holds nothing but comments and blanks. A file of "# note", "A", an empty line and "B" gives "A",
// the empty line and "B".
std::string template_(const foundation::ZuntaPaths& paths) {
  const std::string builtIn(config::UserTemplates::handoffDefault());
  const std::optional<std::string> text = foundation::readFile(paths.handoffFile());
  if (!text || !foundation::isValidUtf8(*text)) return builtIn;

  // Every line feed splits, so empty lines stay; comment lines go.
  std::string kept;
  // A flag rather than a test for empty text, since a first kept line that is empty leaves kept
  // empty as well.
  bool firstKept = true;
  std::string_view rest = *text;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
    // Only a # in the first column makes a comment; an indented one stays in the request.
    if (line.empty() || line.front() != '#') {
      if (!firstKept) kept += '\n';
      kept.append(line);
      firstKept = false;
    }
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  std::string request = foundation::trimWhitespace(kept);
  return request.empty() ? builtIn : request;
}

std::string_view receiverRequest() {
  // The paths are spelled out in the text, so a change of relativePath or conversationPath does
  // not reach it.
  return "Antes de qualquer coisa, leia o arquivo .zunta/conversa.md: é a conversa anterior completa. "
         "Escreva em .zunta/handoff.md, em Markdown e de forma objetiva: objetivo e estado atual do "
         "trabalho; comandos usados (build, testes, execução, deploy) exatamente como aparecem; decisões "
         "e particularidades combinadas; o que falta fazer; arquivos e pastas importantes. Depois continue "
         "o trabalho a partir desse resumo.";
}

void writePrivateFile(const std::filesystem::path& file, std::string_view text) {
  foundation::OwnFolder::writePrivateFile(file, text);
}

void refuseUnusableFolder(const std::string& worktree) {
  const std::filesystem::path folder = url(worktree).parent_path();
  // The folder is judged before the two files in it, and the first refusal ends the check.
  if (auto why = foundation::OwnFolder::privateRefusal(folder)) throw foundation::ZuntaError::invalid(*why);
  foundation::OwnFolder::refuseLink(url(worktree));
  foundation::OwnFolder::refuseLink(conversationURL(worktree));
}

void ensureIgnored(const std::string& worktree, const std::optional<foundation::Git>& git) {
  ensureIgnored(worktree, git, kIgnoredLine, kIgnoreComment);
}

void ensureIgnored(const std::string& worktree, const std::optional<foundation::Git>& git,
                   std::string_view line, std::string_view comment) {
  // A line break inside the pattern would write several patterns, so such a line is not added at
  // all.
  if (!git || line.find_first_of("\r\n") != std::string_view::npos) return;
  const std::optional<std::filesystem::path> file = excludeFile(worktree, *git);
  if (!file) return;
  const std::optional<std::string> current = foundation::readFile(*file);
  const std::string existing = current.value_or("");
  if (alreadyIgnored(existing, foundation::trimBlanks(line))) return;

  // git's own folder: only a real one is written in (an unpacked archive may bring links there).
  const std::filesystem::path folder = file->parent_path();
  // Creates only the last folder of the path; one that is already there is fine.
  if (::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) return;
  // What follows goes through this descriptor, so it stays in the folder opened here even if the
  // path is later made to point elsewhere.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  std::string text = std::string(comment) + "\n" + std::string(line) + "\n";
  // Without this, a file ending in *.o with no line feed would have the comment glued to that
  // pattern, breaking it.
  if (!existing.empty() && existing.back() != '\n') text.insert(0, "\n");
  const std::string name = file->filename().string();
  struct stat info {};
  if (::fstatat(fd, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // One that exists but refuses writes keeps its lines; a link is left alone.
    if (S_ISREG(info.st_mode)) appendTo(fd, name, text);
  } else if (errno == ENOENT) {
    // Only a missing file is written whole.
    try {
      foundation::writeFileAtomicallyAt(fd, name, text, 0644);
    } catch (const std::exception&) {
      // git goes on without the line
    }
  }
  ::close(fd);
}

}  // namespace zunta::session::Handoff
