#include "session/handoff.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "config/user_templates.h"
#include "foundation/atomic_file.h"
#include "foundation/shell.h"
#include "foundation/text.h"

namespace zunta::session::Handoff {
namespace {

constexpr std::string_view kIgnoredLine = ".zunta/";
constexpr std::string_view kIgnoreText = "# Arquivos de repasse do Zunta\n.zunta/\n";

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
  if (!result.ok()) return std::nullopt;
  std::string path = result.trimmed();
  if (path.empty()) return std::nullopt;
  if (path.front() == '/') return std::filesystem::path(path);
  return std::filesystem::path(worktree) / path;
}

bool alreadyIgnored(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (foundation::trimBlanks(line) == kIgnoredLine) return true;
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return false;
}

// One write at the end of a file that exists; false when it cannot be opened for writing.
bool appendTo(const std::filesystem::path& file, std::string_view text) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0) return false;
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) break;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  ::close(fd);
  return true;
}

}  // namespace

std::filesystem::path url(const std::string& worktree) {
  return std::filesystem::path(worktree) / relativePath;
}

std::filesystem::path conversationURL(const std::string& worktree) {
  return std::filesystem::path(worktree) / conversationPath;
}

std::string template_(const foundation::ZuntaPaths& paths) {
  const std::string builtIn(config::UserTemplates::handoffDefault());
  const std::optional<std::string> text = foundation::readFile(paths.handoffFile());
  if (!text || !foundation::isValidUtf8(*text)) return builtIn;

  // Every line feed splits, so empty lines stay; comment lines go.
  std::string kept;
  bool firstKept = true;
  std::string_view rest = *text;
  while (true) {
    const std::size_t end = rest.find('\n');
    const std::string_view line = rest.substr(0, end);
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
  return "Antes de qualquer coisa, leia o arquivo .zunta/conversa.md: é a conversa anterior completa. "
         "Escreva em .zunta/handoff.md, em Markdown e de forma objetiva: objetivo e estado atual do "
         "trabalho; comandos usados (build, testes, execução, deploy) exatamente como aparecem; decisões "
         "e particularidades combinadas; o que falta fazer; arquivos e pastas importantes. Depois continue "
         "o trabalho a partir desse resumo.";
}

void writePrivateFile(const std::filesystem::path& file, std::string_view text) {
  foundation::makePrivateFolder(file.parent_path());
  foundation::writeFileAtomically(file, text, 0600);
}

void ensureIgnored(const std::string& worktree, const std::optional<foundation::Git>& git) {
  if (!git) return;
  const std::optional<std::filesystem::path> file = excludeFile(worktree, *git);
  if (!file) return;
  const std::optional<std::string> current = foundation::readFile(*file);
  const std::string existing = current.value_or("");
  if (alreadyIgnored(existing)) return;

  std::error_code error;
  std::filesystem::create_directories(file->parent_path(), error);
  std::string text(kIgnoreText);
  if (!existing.empty() && existing.back() != '\n') text.insert(0, "\n");
  if (appendTo(*file, text)) return;
  // Only a missing file is written whole: one that exists but refuses writes keeps its lines.
  if (std::filesystem::exists(*file, error) || error) return;
  try {
    foundation::writeFileAtomically(*file, text);
  } catch (const std::exception&) {
    // git goes on without the line
  }
}

}  // namespace zunta::session::Handoff
