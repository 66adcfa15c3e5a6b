/*
 * Pins the exact user-facing text of each error built here, the equality of errors, and the
 * version constant. Errors are made through named factories, which set the kind and the payload
 * that what(), kind() and output() later report.
 */
#include "foundation/zunta_error.h"

#include <gtest/gtest.h>

#include "foundation/platform.h"
#include "foundation/version.h"

namespace zunta::foundation {
namespace {

TEST(ZuntaError, MessagesEmbedTheirArgument) {
  struct Case {
    ZuntaError error;
    std::string message;
  };
  // Empty arguments get no special treatment: a failed command without output still ends in a
  // newline. The tmux text is built with installCommand because the command depends on the
  // platform.
  const Case cases[] = {
      {ZuntaError::notFound("sessão abc"), "Não encontrado: sessão abc"},
      {ZuntaError::ambiguous("ab"), "\"ab\" corresponde a mais de uma sessão; use mais caracteres do ID"},
      {ZuntaError::notAGitRepository("/tmp/x"),
       "/tmp/x não é um repositório git (use --no-worktree para rodar sem worktree)"},
      {ZuntaError::commandFailed("git status", "fatal"), "Falhou: git status\nfatal"},
      {ZuntaError::commandFailed("git status", ""), "Falhou: git status\n"},
      {ZuntaError::unsafeDelete("worktree com mudanças"),
       "Não apaguei: worktree com mudanças. Use --force para apagar mesmo assim."},
      {ZuntaError::invalid("mensagem inteira"), "mensagem inteira"},
      {ZuntaError::invalid(""), ""},
      {ZuntaError::tmuxMissing(), "tmux não encontrado. Instale com: " + platform::installCommand("tmux")},
  };
  for (const auto& c : cases) EXPECT_EQ(c.error.what(), c.message);
}

TEST(ZuntaError, EqualWhenSameKindAndPayload) {
  EXPECT_EQ(ZuntaError::commandFailed("git", "x"), ZuntaError::commandFailed("git", "x"));
  EXPECT_FALSE(ZuntaError::commandFailed("git", "x") == ZuntaError::commandFailed("git", "y"));
  // The payload is the same, so only the kind can tell these two apart.
  EXPECT_FALSE(ZuntaError::notFound("a") == ZuntaError::unsafeDelete("a"));
  EXPECT_EQ(ZuntaError::tmuxMissing().kind(), ZuntaError::Kind::tmuxMissing);
  EXPECT_EQ(ZuntaError::commandFailed("git", "x").output(), "x");
}

TEST(ZuntaVersion, IsTheProjectVersion) {
  // Compared with the project's own constant, so a new version needs no edit here.
  EXPECT_EQ(ZuntaVersion::current, ZUNTA_PROJECT_VERSION);
}

}  // namespace
}  // namespace zunta::foundation
