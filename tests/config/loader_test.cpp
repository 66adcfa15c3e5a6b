// The loader over user texts: merging, disabling, issues and their order, parse failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "config/zunta_config.h"
#include "foundation/paths.h"
#include "support/support.h"

namespace zunta::config {
namespace {

using Origin = ConfigIssue::Origin;

// Follows user texts through the loader: they are decoded, laid over the embedded catalogs,
// resolved entry by entry and offered through lookups and sorted lists. There are two kinds of
// failure. A text that cannot be parsed or decoded throws and stops the load, while an entry that
// decodes but does not resolve becomes an issue and is left out, with the others kept. Most tests
// pass the texts in memory, and the last two go through files on disk. This helper covers the
// common case of agents alone.
ZuntaConfig loadAgents(const std::string& text) {
  UserTexts texts;
  texts.agents = text;
  texts.agentsFileName = "/cfg/agents.toml";
  return ZuntaConfig::load(texts);
}

// For texts that must fail to parse. A load that succeeds is itself a test failure, so the empty
// result cannot pass unnoticed.
std::string parseMessage(const UserTexts& texts) {
  try {
    ZuntaConfig::load(texts);
  } catch (const ConfigError& error) {
    EXPECT_EQ(error.kind(), ConfigError::Kind::parse);
    return error.what();
  }
  ADD_FAILURE() << "load did not fail";
  return "";
}

TEST(Loader, UserKeysOverlayCatalogEntriesFieldByField) {
  const ZuntaConfig catalog = ZuntaConfig::load(UserTexts{});
  ZuntaConfig config = loadAgents("[agents.claude]\nargs = [\"--verbose\"]\n");
  // The expected value is the catalog's own definition with one field changed. Comparing the whole
  // definition catches a merge that loses or resets another field.
  AgentDefinition expected = catalog.agent("claude");
  expected.args = {"--verbose"};
  EXPECT_EQ(config.agent("claude"), expected);
  EXPECT_EQ(config.userAgentIds, std::set<std::string>{"claude"});
  EXPECT_TRUE(config.issues.empty());

  // An emptied prompt group without prompt_via types the task.
  config = loadAgents("[agents.claude]\nprompt = []\n");
  EXPECT_TRUE(config.agent("claude").prompt.empty());
  EXPECT_EQ(config.agent("claude").promptVia, PromptVia::keys);

  // An empty continue group is a way to continue (the plain program); an absent one is none.
  config = loadAgents(
      "[agents.claude]\ncontinue = []\n[agents.plain]\ncmd = 'p'\n"
      "[agents.own]\ncmd = 'o'\ngit_exclude = ['.own/', '*.log']\n");
  EXPECT_EQ(config.agent("claude").continueArgs, std::vector<std::string>{});
  EXPECT_EQ(config.agent("plain").continueArgs, std::nullopt);
  EXPECT_TRUE(config.agent("plain").gitExclude.empty());
  EXPECT_EQ(config.agent("own").gitExclude, (std::vector<std::string>{".own/", "*.log"}));
}

TEST(Loader, DisabledEntriesVanishWithoutIssueButStayUserIds) {
  // The entry novo has no command, which would be an issue if it were resolved, so disabled
  // entries must be dropped before that. The user ids record what the text mentions, not what was
  // loaded.
  ZuntaConfig config = loadAgents("[agents.claude]\nenabled = false\n[agents.novo]\nenabled = false\n");
  EXPECT_FALSE(config.agents.contains("claude"));
  EXPECT_TRUE(config.issues.empty());
  EXPECT_EQ(config.userAgentIds, (std::set<std::string>{"claude", "novo"}));
  // A disabled entry looks the same as an unknown one to a lookup.
  EXPECT_THROW(config.agent("claude"), ConfigError);
}

TEST(Loader, BrokenEntriesBecomeIssuesWithTheirOrigin) {
  // Claude exists in the catalog and is overridden here, so its issue has the origin both; x
  // exists only in the user text. The valid entry after them must still load.
  ZuntaConfig config = loadAgents(
      "[agents.claude]\nbusy = '('\n"
      "[agents.x]\nname = 'sem comando'\n"
      "[agents.ok]\ncmd = 'ok'\n");
  ASSERT_EQ(config.issues.size(), 2u);
  EXPECT_EQ(config.issues[0],
            (ConfigIssue{"agents.claude", "[agents.claude] busy não é uma regex válida: (", Origin::both}));
  EXPECT_EQ(config.issues[1], (ConfigIssue{"agents.x", "[agents.x] precisa do campo \"cmd\"", Origin::user}));
  // The catalog entry is no fall-back for an override that broke it.
  EXPECT_FALSE(config.agents.contains("claude"));
  EXPECT_FALSE(config.agents.contains("x"));
  EXPECT_EQ(config.agent("ok").name, "ok");
}

TEST(Loader, IssuesComeGroupedByKindThenById) {
  UserTexts texts;
  // Ids are written in reverse here and in the mcp text, so the sorted result cannot come from the
  // order in the file.
  texts.agents = "[agents.zz]\n[agents.aa]\n";
  // A variable name may not begin with a digit.
  texts.providers = "[providers.p]\nenv = { '1X' = 'v' }\n";
  texts.themes = "[themes.t]\nname = 'T'\n";
  texts.mcp = "[mcp.b]\n[mcp.a]\n";
  texts.teams = "[teams.e]\nname = 'sem papéis'\n";
  ZuntaConfig config = ZuntaConfig::load(texts);
  std::vector<std::string> sections;
  for (const auto& issue : config.issues) sections.push_back(issue.section);
  EXPECT_EQ(sections, (std::vector<std::string>{"agents.aa", "agents.zz", "providers.p", "themes.t", "mcp.a",
                                                "mcp.b", "teams.e"}));
  // Index 2 follows the two agents, and index 4 below is mcp.a, after one provider and one theme.
  EXPECT_EQ(config.issues[2].message, "[providers.p] env: nome de variável inválido: 1X");
  EXPECT_EQ(config.issues[4].origin, Origin::user);
  EXPECT_EQ(config.userProviderIds, std::set<std::string>{"p"});
  EXPECT_EQ(config.userThemeIds, std::set<std::string>{"t"});
  EXPECT_EQ(config.userTeamIds, std::set<std::string>{"e"});
}

TEST(Loader, CommentsOnlyAndStarterLikeTextsAddNothing) {
  UserTexts texts;
  texts.agents = "# só comentários\n#\n";
  texts.providers = "";
  texts.mcp = "# nada\n";
  ZuntaConfig config = ZuntaConfig::load(texts);
  // Compares complete definitions with those of a load without texts, so a comment-only file must
  // leave no trace.
  EXPECT_EQ(config.agents, ZuntaConfig::load(UserTexts{}).agents);
  EXPECT_TRUE(config.userAgentIds.empty());
  EXPECT_TRUE(config.mcp.empty());
}

TEST(Loader, ParseFailuresNameTheFileTheLineOrTheKey) {
  // A null text is left unset, and the expected text is only the start of the message, since what
  // follows a syntax error is the parser's own wording.
  struct Case {
    const char* agents;
    const char* teams;
    const char* mcp;
    const char* expectedPrefix;
  };
  const Case cases[] = {
      // a syntax error gives the line
      {"[agents.x]\ncmd = \n", nullptr, nullptr, "Erro ao ler /cfg/agents.toml: linha 2: "},
      {"oops", nullptr, nullptr, "Erro ao ler /cfg/agents.toml: linha 1: "},
      // a wrong type names the key
      {"[agents.x]\ncmd = 3\n", nullptr, nullptr,
       "Erro ao ler /cfg/agents.toml: linha 2: agents.x.cmd precisa ser texto"},
      {"[agents.x]\nstatus = 'Hooks'\n", nullptr, nullptr,
       "Erro ao ler /cfg/agents.toml: linha 2: agents.x.status: valor inválido"},
      {"[agents.x]\nmodel_config = { env = 'E' }\n", nullptr, nullptr,
       "Erro ao ler /cfg/agents.toml: linha 2: agents.x.model_config"},
      {"[agents.x]\nargs = ['a', 1]\n", nullptr, nullptr,
       "Erro ao ler /cfg/agents.toml: linha 2: agents.x.args[1] precisa ser texto"},
      {"agents = 3\n", nullptr, nullptr,
       "Erro ao ler /cfg/agents.toml: linha 1: agents precisa ser uma tabela"},
      // the first failing text in processing order is reported
      {"[agents.x\n", "[teams\n", nullptr, "Erro ao ler /cfg/agents.toml: "},
      {"[agents.ok]\ncmd = 'ok'\n", "[teams.t.roles.r]\nworktree = 'proprio'\n", nullptr,
       "Erro ao ler /cfg/teams.toml: linha 2: "},
      {nullptr, nullptr, "[mcp.a\n", "Erro ao ler mcp.toml: linha "},
  };
  for (const Case& c : cases) {
    UserTexts texts;
    if (c.agents) texts.agents = c.agents;
    if (c.teams) texts.teams = c.teams;
    if (c.mcp) texts.mcp = c.mcp;
    // The agents and teams names are set in each case, but none is set for mcp, so its error shows
    // the plain name mcp.toml.
    texts.agentsFileName = "/cfg/agents.toml";
    texts.teamsFileName = "/cfg/teams.toml";
    std::string message = parseMessage(texts);
    // Searching backwards from position 0 can only find the prefix at the very start, so this is a
    // starts-with test.
    EXPECT_EQ(message.rfind(c.expectedPrefix, 0), 0u) << message;
  }
}

TEST(Loader, UnknownKeysAreIgnored) {
  // Covers both a misspelt key and a whole unknown table inside the entry. Neither raises an
  // issue, so a typing mistake in an optional key has no visible effect.
  ZuntaConfig config = loadAgents("[agents.x]\ncmd = 'x'\ncomand = 'typo'\n[agents.x.extra]\na = 1\n");
  EXPECT_TRUE(config.issues.empty());
  EXPECT_EQ(config.agent("x").cmd, "x");
}

TEST(Loader, LookupsAreCaseSensitiveAndNameTheId) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{});
  // The lookups return different types; wrapping each in a function without a result lets one loop
  // run them all. The empty id shows that the message still ends with the id as given.
  const std::pair<std::function<void()>, std::string> lookups[] = {
      {[&] { config.agent("Claude"); }, "Agente desconhecido: Claude"},
      {[&] { config.provider("nada"); }, "Provider desconhecido: nada"},
      {[&] { config.compressor(""); }, "Compressor desconhecido: "},
      {[&] { config.team("x"); }, "Equipe desconhecida: x"},
  };
  for (const auto& [lookup, message] : lookups) {
    try {
      lookup();
      // Reached only when the lookup returned instead of throwing.
      ADD_FAILURE() << message;
    } catch (const ConfigError& error) {
      EXPECT_EQ(error.what(), message);
    }
  }
}

TEST(Loader, SortedListsUseCaseInsensitiveNamesAndThemesTheirOwnOrder) {
  UserTexts texts;
  // By bytes Zeta would precede alpha, because capitals sort before small letters. The expected
  // order therefore proves that case is ignored.
  texts.agents = "[agents.a]\nname = 'Zeta'\ncmd = 'a'\n[agents.b]\nname = 'alpha'\ncmd = 'b'\n";
  // The base decides the appearance: t1 and t2 are dark, t3 is light. Dark themes come first, so
  // Aaa is last despite its name, and within a group capitals sort before small letters, which
  // puts Zeta ahead of alpha.
  texts.themes =
      "[themes.t1]\nbase = 'dracula'\nname = 'alpha'\n"
      "[themes.t2]\nbase = 'dracula'\nname = 'Zeta'\n"
      "[themes.t3]\nbase = 'zunta-claro'\nname = 'Aaa'\n";
  ZuntaConfig config = ZuntaConfig::load(texts);
  std::vector<std::string> names;
  // The list also holds the catalog's agents, so only the two from the text are kept, in the order
  // they appear.
  for (const auto& agent : config.sortedAgents())
    if (agent.id == "a" || agent.id == "b") names.push_back(agent.name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta"}));

  std::vector<std::string> themes;
  for (const auto& theme : config.sortedThemes())
    if (theme.id == "t1" || theme.id == "t2" || theme.id == "t3") themes.push_back(theme.name);
  EXPECT_EQ(themes, (std::vector<std::string>{"Zeta", "alpha", "Aaa"}));
  bool seenLight = false;
  // The same rule over the whole list, catalog included: after the first light theme no dark one
  // may follow.
  for (const auto& theme : config.sortedThemes()) {
    if (theme.appearance == ThemeDefinition::Appearance::light) seenLight = true;
    EXPECT_FALSE(seenLight && theme.appearance == ThemeDefinition::Appearance::dark) << theme.id;
  }
}

TEST(Loader, ProvidersForAnAgent) {
  UserTexts texts;
  // Three kinds of provider: one without limits, one that lists its agents, and one whose only
  // variant is for codex, which limits it just as a list would.
  texts.providers =
      "[providers.todos]\nname = 'Todos'\n"
      "[providers.so-claude]\nname = 'Só Claude'\nagents = ['claude']\n"
      "[providers.variante]\nname = 'Variante'\n[providers.variante.for.codex]\n";
  ZuntaConfig config = ZuntaConfig::load(texts);
  // A set is enough because this test is about membership and not about order.
  auto ids = [](const std::vector<ProviderDefinition>& list) {
    std::set<std::string> out;
    for (const auto& p : list) out.insert(p.id);
    return out;
  };
  std::set<std::string> forUnknown = ids(config.providersFor("ninguem"));
  EXPECT_TRUE(forUnknown.contains("todos"));
  EXPECT_FALSE(forUnknown.contains("so-claude"));
  EXPECT_FALSE(forUnknown.contains("variante"));
  // An agent no provider mentions may be offered only providers that name no agents, and this
  // checks it for the catalog's entries too.
  for (const auto& p : config.providersFor("ninguem")) EXPECT_TRUE(p.supportedAgents().empty()) << p.id;
  EXPECT_TRUE(ids(config.providersFor("claude")).contains("so-claude"));
  EXPECT_TRUE(ids(config.providersFor("codex")).contains("variante"));
}

TEST(Loader, ThemeChoiceFallsBackToTheSystemAppearance) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{});
  if (config.themes.empty()) GTEST_SKIP() << "theme catalog not embedded";
  // The second argument tells whether the system is dark, and the last two are the user's light
  // and dark choices. Here the dark choice does not exist, so the built-in dark theme is used.
  EXPECT_EQ(config.theme("system", true, "zunta-claro", "nada").id, "zunta-escuro");
  EXPECT_EQ(config.theme("system", false, "nord", "dracula").id, "nord");
  EXPECT_EQ(config.theme("dracula", false, "x", "y").id, "dracula");
  // An unknown fixed choice goes straight to the built-in theme for the system's appearance,
  // without trying the user's dracula.
  EXPECT_EQ(config.theme("nada", false, "dracula", "dracula").id, "zunta-claro");
}

// Gives each test its own configuration and state folders. The paths are built from the temporary
// folder, so that field must stay declared first.
class LoaderFiles : public ::testing::Test {
 protected:
  testing::TempFolder folder;
  foundation::ZuntaPaths paths{folder / "config", folder / "state"};
};

TEST_F(LoaderFiles, ReadsTheUserFilesAndNamesThemByFullPath) {
  // Nothing has been written yet: missing files must load like absent texts, without an error.
  EXPECT_EQ(ZuntaConfig::load(paths).agents.size(), ZuntaConfig::load(UserTexts{}).agents.size());
  testing::writeText(paths.mcpFile(), "[mcp.github]\ncommand = 'npx'\nenv = { T = 'keychain:zunta/gh' }\n");
  testing::writeText(paths.agentsFile(), "[agents.meu]\ncmd = 'meu --x'\n");
  ZuntaConfig config = ZuntaConfig::load(paths);
  EXPECT_EQ(config.agent("meu").executableName({}), "meu");
  EXPECT_EQ(config.mcp.at("github").env.at("T"), foundation::SecretValue::keychain("zunta", "gh"));

  // Replaces the valid file with a broken one. The message must then carry the full path, where
  // texts given in memory show the name they were given.
  testing::writeText(paths.agentsFile(), "[agents.meu\n");
  try {
    ZuntaConfig::load(paths);
    ADD_FAILURE();
  } catch (const ConfigError& error) {
    EXPECT_EQ(
        std::string(error.what()).rfind("Erro ao ler " + paths.agentsFile().string() + ": linha 1: ", 0), 0u)
        << error.what();
  }
}

TEST_F(LoaderFiles, AFileThatCannotBeReadFailsTheLoad) {
  std::filesystem::create_directories(paths.providersFile());  // a folder where the file should be
  EXPECT_THROW(ZuntaConfig::load(paths), std::runtime_error);
  // The folder has to go first, or the next load could fail on it again and never show the error
  // of the themes file.
  std::filesystem::remove(paths.providersFile());
  // The byte FF cannot occur in valid UTF-8, so the file is refused while it is being read, before
  // any parsing.
  testing::writeText(paths.themesFile(), std::string("[themes.x]\nname = '\xff'\n"));
  // Handlers are tried in order, so ConfigError comes first to tell a parse failure apart from the
  // plain reading error expected here.
  try {
    ZuntaConfig::load(paths);
    ADD_FAILURE();
  } catch (const ConfigError&) {
    ADD_FAILURE() << "invalid UTF-8 is a reading error, not a parse error";
  } catch (const std::runtime_error& error) {
    EXPECT_NE(std::string(error.what()).find(paths.themesFile().string()), std::string::npos);
  }
}

}  // namespace
}  // namespace zunta::config
