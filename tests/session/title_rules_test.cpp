/*
 * Checks the pure text rules behind session titles, mostly with tables of inputs and expected
 * results, without a store, a process or a transcript. They cover tidying a candidate, accepting
 * or refusing a generated answer, recognising placeholder names and reading a title from the
 * terminal. The rest concerns the generation switch, the model, the program's arguments and the
 * instruction sent to it. Where a rule yields an optional title, nullopt means the input was
 * refused.
 */
#include "session/title_rules.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "foundation/text.h"
#include "session/title_sources.h"

namespace zunta::session {
namespace {

using std::nullopt;
using std::optional;
using std::string;

struct Case {
  string input;
  optional<string> expected;
};

// Quotes and full stops are stripped from both ends even when they are nested or unpaired. Control
// characters vanish without leaving a blank, so a tab joins its two words. What remains needs a
// letter or a digit: "42" passes, dashes alone do not. 61 characters are cut to 57 plus an
// ellipsis.
TEST(TitleRules, CleanMakesACandidatePresentable) {
  const string sixtyOne(61, 'a');
  const std::vector<Case> cases = {
      {"  \"Ajustar cache\".  ", "Ajustar cache"},
      {"“...”", nullopt},
      {sixtyOne, string(57, 'a') + "…"},
      {"Ajustar\tcache", "Ajustarcache"},
      {"‘`'Título entre aspas'’.", "Título entre aspas"},
      {"Zero\u200Bwidth", "Zerowidth"},
      {"   ", nullopt},
      {"— — —", nullopt},
      {"42", "42"},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionTitles::clean(c.input), c.expected) << c.input;
}

TEST(TitleRules, CleanCountsCharactersNotBytes) {
  // 61 characters, each two bytes: cut at 57 characters, never inside a sequence.
  string accented;
  for (int i = 0; i < 61; ++i) accented += "é";
  auto cleaned = SessionTitles::clean(accented);
  ASSERT_TRUE(cleaned);
  // 57 letters and the ellipsis make 58, although the input is 122 bytes long.
  EXPECT_EQ(foundation::graphemeCount(*cleaned), 58u);
  EXPECT_TRUE(foundation::isValidUtf8(*cleaned));
}

// Stricter than clean: refusals, several lines, a single word or more than eight words give
// nothing. An overlong answer is refused too, not cut: "Título " and 60 x's make 67 characters.
TEST(TitleRules, NormalizeAcceptsOnlyTitles) {
  const std::vector<Case> cases = {
      {"Corrigir login expirado!", "Corrigir login expirado"},
      {"  Revisar a fila de jobs?!  ", "Revisar a fila de jobs"},
      {"Sorry, I can't help", nullopt},
      {"Não posso ajudar com isso", nullopt},
      {"nao consigo fazer isso", nullopt},
      {"Desculpe, não entendi", nullopt},
      {"I am unable to do that", nullopt},
      {"Unfortunately not possible", nullopt},
      {"Ideias para o cache", "Ideias para o cache"},  // "i" only as a whole word
      {"Refatorar", nullopt},
      {"um dois três quatro cinco seis sete oito nove", nullopt},
      {"um dois três quatro cinco seis sete oito", "um dois três quatro cinco seis sete oito"},
      {"Primeira linha\nSegunda linha", nullopt},
      {string("Título ") + string(60, 'x'), nullopt},
      {"Um título que termina...", "Um título que termina"},
  };
  for (const auto& c : cases) EXPECT_EQ(SessionTitles::normalize(c.input), c.expected) << c.input;
}

// A placeholder is "sessão", one blank and four lowercase hex digits, in composed or decomposed
// form. Each name in the second list breaks one part of that.
TEST(TitleRules, PlaceholderNames) {
  EXPECT_TRUE(SessionTitles::isPlaceholder("sessão 1a2b"));
  EXPECT_TRUE(SessionTitles::isPlaceholder("sessa\u0303o 00ff"));  // decomposed ã
  for (const char* name :
       {"sessão 1A2B", "sessão 1a2", "sessão 1a2bc", "sessao 1a2b", " sessão 1a2b", "Sessão 1a2b"})
    EXPECT_FALSE(SessionTitles::isPlaceholder(name)) << name;
}

TEST(TitleRules, TerminalTitles) {
  // Drops one leading symbol and its blank, then captures the rest. The symbols take several bytes
  // in UTF-8, so the match has to work on characters.
  const string pattern = "^(?:[✳⠀-⣿] )?(.+)$";
  // Compared as whole names without regard to case: the empty entry does not reject every title,
  // and MEU-REPO is refused because of meu-repo.
  const std::vector<string> rejecting = {"meu-repo", "", "Claude Code", "claude"};
  struct TerminalCase {
    string title;
    string pattern;
    optional<string> expected;
  };
  const std::vector<TerminalCase> cases = {
      {"✳ Ajustar cache de sessão", pattern, "Ajustar cache de sessão"},
      {"MEU-REPO", pattern, nullopt},
      {"claude code", pattern, nullopt},
      {"Claude", pattern, nullopt},
      {"qualquer", "(", nullopt},       // does not compile
      {"qualquer", "^x(.*)", nullopt},  // no match
      {"semgrupo", "^sem", nullopt},    // no capture group
      {"a|b", "^a(x)?", nullopt},       // group did not take part
  };
  for (const auto& c : cases)
    EXPECT_EQ(SessionTitles::fromTerminal(c.title, c.pattern, rejecting), c.expected)
        << c.title << " " << c.pattern;
}

// Only a clear no turns generation off, whatever its case, including the accented "NÃO". Unset,
// empty and other values leave it on.
TEST(TitleRules, GenerationSwitch) {
  const std::vector<std::pair<optional<string>, bool>> cases = {
      {nullopt, true}, {"1", true},  {"", true},     {"yes", true},    {"NÃO", false},
      {"Off", false},  {"0", false}, {"nao", false}, {"FALSE", false}, {"no", false},
  };
  for (const auto& [value, enabled] : cases) {
    foundation::Environment env;
    // Leaves the key out for nullopt, which keeps unset apart from empty.
    if (value) env["ZUNTA_AI_TITLES"] = *value;
    EXPECT_EQ(SessionTitles::generationEnabled(env), enabled) << value.value_or("(unset)");
  }
  EXPECT_EQ(SessionTitles::model({}), "claude-haiku-4-5");
  EXPECT_EQ(SessionTitles::model({{"ZUNTA_TITLE_MODEL", "outro"}}), "outro");
}

// An absent or empty model takes the option before it along, since a bare "-m" would swallow the
// prompt as its value. "run" is no option and stays. {prompt} is also replaced inside a longer
// argument.
TEST(TitleRules, TitleArgumentsDropAnAbsentModel) {
  const std::vector<string> templ = {"exec", "-m", "{model}", "{prompt}"};
  EXPECT_EQ(SessionTitles::titleArguments(templ, nullopt, "P"), (std::vector<string>{"exec", "P"}));
  EXPECT_EQ(SessionTitles::titleArguments(templ, string(), "P"), (std::vector<string>{"exec", "P"}));
  EXPECT_EQ(SessionTitles::titleArguments(templ, string("haiku"), "P"),
            (std::vector<string>{"exec", "-m", "haiku", "P"}));
  EXPECT_EQ(SessionTitles::titleArguments({"run", "{model}", "--x={prompt}!"}, nullopt, "P"),
            (std::vector<string>{"run", "--x=P!"}));
}

TEST(TitleRules, InstructionCutsALongTask) {
  string task;
  for (int i = 0; i < 4100; ++i) task += "ç";
  string text = SessionTitles::instruction(task);
  EXPECT_TRUE(text.starts_with("Você dá nome a sessões de programação."));
  EXPECT_NE(text.find("\n\nTarefa:\n\n"), string::npos);
  EXPECT_TRUE(text.ends_with("ç…"));
  // The marker "Tarefa:" with its two line breaks is 9 bytes long, so the count starts at the
  // task: 4000 of the 4100 letters plus the ellipsis make 4001.
  EXPECT_EQ(foundation::graphemeCount(text.substr(text.find("Tarefa:\n\n") + 9)), 4001u);
}

}  // namespace
}  // namespace zunta::session
