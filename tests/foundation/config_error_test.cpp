/*
 * Pins down the texts and the comparison rules of configuration errors and issues. Errors are
 * built by one factory per case, which sets the kind, the payload and the finished message
 * together. Issues are plain values with a section, a message and an origin, and origins convert
 * to and from short lower-case words. The messages are compared character by character, so any
 * change of wording, accents or punctuation has to be made here too.
 */
#include "foundation/config_error.h"

#include <gtest/gtest.h>

namespace zunta::config {
namespace {

TEST(ConfigError, MessagesOfEveryCase) {
  struct Case {
    ConfigError error;
    ConfigError::Kind kind;
    std::string message;
  };
  // Arguments go into the message as given, without escaping or checks. The quotes in cor "ruim"
  // stay as they are, and an empty agent id leaves the text ending in a colon and a space.
  for (const auto& c : std::vector<Case>{
           {ConfigError::parse("/c/agents.toml", "linha 12: x"), ConfigError::Kind::parse,
            "Erro ao ler /c/agents.toml: linha 12: x"},
           {ConfigError::missingField("agents.claude", "command"), ConfigError::Kind::missingField,
            "[agents.claude] precisa do campo \"command\""},
           {ConfigError::invalidRegex("agents.x", "busy_pattern", "(["), ConfigError::Kind::invalidRegex,
            "[agents.x] busy_pattern não é uma regex válida: (["},
           {ConfigError::invalidValue("themes.a", "bg", "cor \"ruim\""), ConfigError::Kind::invalidValue,
            "[themes.a] bg: cor \"ruim\""},
           {ConfigError::invalidSecretRef("keychain:x"), ConfigError::Kind::invalidSecretRef,
            "Referência de segredo inválida: keychain:x. Use keychain:<serviço>/<conta> ou env:<VAR>"},
           {ConfigError::unknownAgent(""), ConfigError::Kind::unknownAgent, "Agente desconhecido: "},
           {ConfigError::unknownProvider("açaí"), ConfigError::Kind::unknownProvider,
            "Provider desconhecido: açaí"},
           {ConfigError::providerNotForAgent("zai", "codex"), ConfigError::Kind::providerNotForAgent,
            "O provider zai não está liberado para o agente codex (campo agents)"},
           {ConfigError::unknownCompressor("c"), ConfigError::Kind::unknownCompressor,
            "Compressor desconhecido: c"},
           {ConfigError::compressorNotForAgent("c", "a"), ConfigError::Kind::compressorNotForAgent,
            "O compressor c não tem configuração para o agente a"},
           {ConfigError::compressorBlocked("c", "BASE_URL"), ConfigError::Kind::compressorBlocked,
            "O compressor c não funciona com este provider (variável BASE_URL)"},
           {ConfigError::unknownTeam("t"), ConfigError::Kind::unknownTeam, "Equipe desconhecida: t"},
           {ConfigError::unknownRole("revisao", "qa"), ConfigError::Kind::unknownRole,
            "Papel desconhecido em teams.revisao: qa"},
       }) {
    EXPECT_EQ(c.error.kind(), c.kind);
    EXPECT_EQ(std::string(c.error.what()), c.message);
  }
}

// The kind counts as well as the arguments: unknownAgent and unknownProvider differ although both
// carry just "a". Each argument matters too, as the two compressorBlocked errors with different
// variables show.
TEST(ConfigError, EqualityIsCaseAndPayload) {
  EXPECT_EQ(ConfigError::unknownAgent("a"), ConfigError::unknownAgent("a"));
  EXPECT_FALSE(ConfigError::unknownAgent("a") == ConfigError::unknownProvider("a"));
  EXPECT_FALSE(ConfigError::compressorBlocked("c", "X") == ConfigError::compressorBlocked("c", "Y"));
  // The payload keeps the factory's argument order, team before role.
  EXPECT_EQ(ConfigError::unknownRole("t", "r").payload(), (std::vector<std::string>{"t", "r"}));
}

// Only the exact lower-case words are accepted. "Both" and the empty text give nullopt, with no
// default origin, so callers must handle that case.
TEST(ConfigIssue, OriginsAndEquality) {
  using Origin = ConfigIssue::Origin;
  EXPECT_EQ(ConfigIssue::originFromRaw("both"), Origin::both);
  EXPECT_EQ(ConfigIssue::originFromRaw("preset"), Origin::preset);
  EXPECT_EQ(ConfigIssue::originFromRaw("user"), Origin::user);
  EXPECT_EQ(ConfigIssue::originFromRaw("Both"), std::nullopt);
  EXPECT_EQ(ConfigIssue::originFromRaw(""), std::nullopt);
  EXPECT_EQ(ConfigIssue::rawValue(Origin::preset), "preset");
  ConfigIssue a{"agents.x", "m", Origin::user};
  EXPECT_EQ(a, (ConfigIssue{"agents.x", "m", Origin::user}));
  // Section and message match here; the origin alone makes the two issues differ.
  EXPECT_FALSE(a == (ConfigIssue{"agents.x", "m", Origin::both}));
}

}  // namespace
}  // namespace zunta::config
