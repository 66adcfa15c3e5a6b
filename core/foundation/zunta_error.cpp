/*
 * Builds errors whose text is ready to show. Each factory pairs a kind with its payload, and the
 * private constructor words the message once through describe, so what() only hands out stored
 * text and can be noexcept. The kind decides how the payload is used: invalid passes its argument
 * through unchanged, and only commandFailed shows the output.
 */
#include "foundation/zunta_error.h"

#include <utility>

#include "foundation/platform.h"

namespace zunta::foundation {
namespace {

std::string describe(ZuntaError::Kind kind, const std::string& argument, const std::string& output) {
  switch (kind) {
    case ZuntaError::Kind::notFound:
      return "Não encontrado: " + argument;
    case ZuntaError::Kind::ambiguous:
      return "\"" + argument + "\" corresponde a mais de uma sessão; use mais caracteres do ID";
    case ZuntaError::Kind::notAGitRepository:
      return argument + " não é um repositório git (use --no-worktree para rodar sem worktree)";
    case ZuntaError::Kind::commandFailed:
      // The tool's output starts on a line of its own, below the command line.
      return "Falhou: " + argument + "\n" + output;
    case ZuntaError::Kind::unsafeDelete:
      return "Não apaguei: " + argument + ". Use --force para apagar mesmo assim.";
    case ZuntaError::Kind::invalid:
      return argument;
    case ZuntaError::Kind::tmuxMissing:
      // The argument is empty for this kind; the install hint comes from the platform instead.
      return "tmux não encontrado. Instale com: " + platform::installCommand("tmux");
  }
  return argument;
}

}  // namespace

ZuntaError::ZuntaError(Kind kind, std::string argument, std::string output)
    : kind_(kind), argument_(std::move(argument)), output_(std::move(output)) {
  // Reads the members, not the parameters: those were moved from in the initializer list and may
  // be empty by now.
  message_ = describe(kind_, argument_, output_);
}

ZuntaError ZuntaError::notFound(std::string what) {
  return {Kind::notFound, std::move(what), {}};
}
ZuntaError ZuntaError::ambiguous(std::string reference) {
  return {Kind::ambiguous, std::move(reference), {}};
}
ZuntaError ZuntaError::notAGitRepository(std::string folder) {
  return {Kind::notAGitRepository, std::move(folder), {}};
}
ZuntaError ZuntaError::commandFailed(std::string commandLine, std::string output) {
  return {Kind::commandFailed, std::move(commandLine), std::move(output)};
}
ZuntaError ZuntaError::unsafeDelete(std::string what) {
  return {Kind::unsafeDelete, std::move(what), {}};
}
ZuntaError ZuntaError::invalid(std::string message) {
  return {Kind::invalid, std::move(message), {}};
}
ZuntaError ZuntaError::tmuxMissing() {
  return {Kind::tmuxMissing, {}, {}};
}

}  // namespace zunta::foundation
