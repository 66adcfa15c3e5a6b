/*
 * Pins down how free text becomes a short lower-case name with hyphens, using tables of inputs,
 * limits and expected results. The direct form folds accents and cuts by length, while the summary
 * form first leaves filler words out.
 */
#include "foundation/slug.h"

#include <gtest/gtest.h>

namespace zunta::foundation {
namespace {

// A cut never leaves a hyphen at the end: "ab cd" at 3 gives "ab", not "ab-". The fallback
// "sessao" is not cut to the limit, as the row with limit 3 shows.
TEST(Slug, Make) {
  struct Case {
    std::string text;
    int maxLength;
    std::string expected;
  };
  const Case cases[] = {
      {"Corrigir o bug do Login!", 32, "corrigir-o-bug-do-login"},
      {"   Ação   rápida   ", 40, "acao-rapida"},
      {"ÇÃO Über straße", 40, "cao-uber-strasse"},
      {"!!! ??? ...", 32, "sessao"},
      {"日本語のテキスト", 3, "sessao"},
      {"fix 日本 bug", 40, "fix-bug"},
      {"abcdef", 3, "abc"},
      {"ab cd", 3, "ab"},
      {"abc", 0, "a"},
      {" abc", 0, "sessao"},
      {"e\u0301 cafe\u0301", 40, "e-cafe"},  // decomposed accents fold too
      {"a--b__c", 40, "a-b-c"},
      {"", 10, "sessao"},
      {"👍 ok", 10, "ok"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slug::make(c.text, c.maxLength), c.expected) << c.text;
}

// When filler removal leaves nothing, or the word limit is 0, the whole text is used instead of
// the fallback name.
TEST(Slug, Summary) {
  struct Case {
    std::string text;
    int maxWords, maxLength;
    std::string expected;
  };
  const Case cases[] = {
      {"Por favor, corrige o bug do login na tela de cadastro", 5, 32, "corrige-bug-login-tela-cadastro"},
      {"por favor", 5, 32, "por-favor"},
      {"internacionalizacao do app", 5, 10, "internacio"},
      {"!!!", 5, 3, "sessao"},
      {"Você VOCE voce arruma isso", 5, 32, "arruma"},
      {"um dois tres quatro", 0, 32, "um-dois-tres-quatro"},
      {"alpha beta gamma delta", 2, 32, "alpha-beta"},
      // The walk stops at the first word that does not fit; shorter ones after it are not tried.
      {"alpha verylongword b", 5, 12, "alpha"},
  };
  for (const auto& c : cases) EXPECT_EQ(Slug::summary(c.text, c.maxWords, c.maxLength), c.expected) << c.text;
}

TEST(Slug, FillerWords) {
  for (auto word : {"a", "voce", "entao", "porfavor", "need", "check"})
    EXPECT_TRUE(Slug::isFiller(word)) << word;
  // "voce" is filler but "você" is not, so words must be folded before they are asked about.
  for (auto word : {"bug", "login", "você"}) EXPECT_FALSE(Slug::isFiller(word)) << word;
}

}  // namespace
}  // namespace zunta::foundation
