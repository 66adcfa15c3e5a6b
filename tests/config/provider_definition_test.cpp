// Providers: who they serve, what they add to a launch, and how a user entry merges over the catalog's.
#include "config/provider_definition.h"

#include <gtest/gtest.h>

#include "config/zunta_config.h"

namespace zunta::config {
namespace {

using foundation::SecretValue;

// Goes through the full ZuntaConfig load, so the definition returned has passed the same parsing,
// checks and merge as a user's file. An issue filed under this provider's section fails the
// calling test but does not stop it; issues of other sections are ignored.
ProviderDefinition loadOne(const std::string& text, const std::string& id = "p") {
  UserTexts texts;
  texts.providers = text;
  ZuntaConfig config = ZuntaConfig::load(texts);
  for (const auto& issue : config.issues)
    if (issue.section == "providers." + id) ADD_FAILURE() << issue.message;
  return config.provider(id);
}

// Returns the first issue filed under the provider's section, or an empty string when there is
// none, so a comparison with a real message also fails if the entry was accepted.
std::string issueOf(const std::string& text, const std::string& id = "p") {
  UserTexts texts;
  texts.providers = text;
  // The range binds to a data member of the returned temporary, which keeps the whole config alive
  // until the loop ends.
  for (const auto& issue : ZuntaConfig::load(texts).issues)
    if (issue.section == "providers." + id) return issue.message;
  return "";
}

TEST(Provider, ServesEveryAgentWithoutAgentsOrVariants) {
  ProviderDefinition p = loadOne("[providers.p]\nenv = { K = 'v' }\nargs = ['--x']\n");
  EXPECT_EQ(p.name, "p");
  EXPECT_TRUE(p.supports("qualquer"));
  // An empty list here means that there is no restriction, not that nobody is served.
  EXPECT_TRUE(p.supportedAgents().empty());
  auto settings = p.settings("qualquer");
  ASSERT_TRUE(settings);
  EXPECT_EQ(settings->env.at("K"), SecretValue::literal("v"));
  EXPECT_EQ(settings->args, std::vector<std::string>{"--x"});
  EXPECT_FALSE(settings->modelPrefix);
}

TEST(Provider, AgentsAndVariantsLimitWhoIsServed) {
  ProviderDefinition p = loadOne(
      "[providers.p]\nagents = ['claude']\nenv = { A = 'geral', B = 'env:TOKEN' }\nargs = ['--p']\n"
      "[providers.p.for.codex]\nenv = { A = 'codex' }\nargs = ['--v']\nmodel_prefix = 'p/'\n");
  // The served agents are the agents list joined with the agents that have a variant: claude comes
  // from the list, codex from its own table.
  EXPECT_EQ(p.supportedAgents(), (std::vector<std::string>{"claude", "codex"}));
  EXPECT_FALSE(p.supports("gemini"));
  EXPECT_FALSE(p.settings("gemini"));
  auto claude = p.settings("claude");
  EXPECT_EQ(claude->env.at("A"), SecretValue::literal("geral"));
  // claude is served through the list and has no variant, so it gets the general values alone.
  EXPECT_FALSE(claude->modelPrefix);
  auto codex = p.settings("codex");
  // The variant's env is laid over the general one key by key: A is replaced, while B, which the
  // variant leaves out, still comes through.
  EXPECT_EQ(codex->env.at("A"), SecretValue::literal("codex"));
  EXPECT_EQ(codex->env.at("B"), SecretValue::environment("TOKEN"));
  // Unlike env, args add up: the general ones come first and the variant's follow.
  EXPECT_EQ(codex->args, (std::vector<std::string>{"--p", "--v"}));
  EXPECT_EQ(codex->modelPrefix, "p/");

  // An empty variant table is enough to serve its agent, and its presence also closes the provider
  // to the others.
  ProviderDefinition onlyVariants = loadOne("[providers.v.for.codex]\n", "v");
  EXPECT_TRUE(onlyVariants.supports("codex"));
  EXPECT_FALSE(onlyVariants.settings("claude"));
}

TEST(Provider, VariantsMergePerAgentAndPerField) {
  ProviderEntry base;
  base.env = std::map<std::string, std::string>{{"A", "1"}};
  base.variants = std::map<std::string, ProviderVariantEntry>{
      {"claude",
       {std::map<std::string, std::string>{{"URL", "u"}, {"KEY", "k"}}, std::vector<std::string>{"--c"},
        "pre/"}},
      {"codex", {std::nullopt, std::vector<std::string>{"--x"}, std::nullopt}}};
  ProviderEntry overlay;
  overlay.variants = std::map<std::string, ProviderVariantEntry>{
      {"claude", {std::nullopt, std::vector<std::string>{"--mine"}, ""}},
      {"gemini", {std::map<std::string, std::string>{{"G", "g"}}, std::nullopt, std::nullopt}},
      {"codex", {}}};
  // Within one agent, a field that the overlay leaves unset keeps the base value and a field that
  // is set replaces it whole. For claude, env is kept and "--c" gives way to "--mine"; the blank
  // codex variant changes nothing, and gemini, absent from the base, is added as it stands.
  ProviderEntry merged = base.merged(overlay);
  EXPECT_EQ(merged.env, base.env);
  const auto& claude = merged.variants->at("claude");
  EXPECT_EQ(claude.env, (std::map<std::string, std::string>{{"URL", "u"}, {"KEY", "k"}}));
  EXPECT_EQ(claude.args, std::vector<std::string>{"--mine"});
  // An empty prefix is a set value, distinct from nullopt, so it overrides "pre/". This lets a
  // user entry clear a prefix that comes from the catalog.
  EXPECT_EQ(claude.modelPrefix, "");
  EXPECT_EQ(merged.variants->at("codex"), base.variants->at("codex"));
  EXPECT_EQ(merged.variants->at("gemini"), overlay.variants->at("gemini"));
  // An empty prefix resolves to none.
  EXPECT_FALSE(merged.resolved("p").variants.at("claude").modelPrefix);

  ProviderEntry replaceEnv;
  replaceEnv.variants = std::map<std::string, ProviderVariantEntry>{
      {"claude", {std::map<std::string, std::string>{{"KEY", "novo"}}, std::nullopt, std::nullopt}}};
  // A variant's env is replaced as a whole when entries merge, so URL disappears. This differs
  // from settings(), where the variant's env is combined with the general env by key.
  EXPECT_EQ(base.merged(replaceEnv).variants->at("claude").env,
            (std::map<std::string, std::string>{{"KEY", "novo"}}));
  EXPECT_EQ(ProviderEntry{}.merged(base), base);
}

TEST(Provider, BadVariableNamesAndSecretReferencesAreRefused) {
  // A problem inside a variant is still filed under "providers.p", which is why issueOf finds it;
  // just the message text names the "for.claude" table. Messages about secret references carry the
  // reference and the accepted forms, but no section.
  const std::pair<const char*, const char*> cases[] = {
      {"[providers.p]\nenv = { '1A' = 'v' }\n", "[providers.p] env: nome de variável inválido: 1A"},
      {"[providers.p]\nenv = { 'A-B' = 'v' }\n", "[providers.p] env: nome de variável inválido: A-B"},
      {"[providers.p]\nenv = { '' = 'v' }\n", "[providers.p] env: nome de variável inválido: "},
      {"[providers.p.for.claude]\nenv = { 'é' = 'v' }\n",
       "[providers.p.for.claude] env: nome de variável inválido: é"},
      {"[providers.p]\nenv = { A = 'keychain:zunta' }\n",
       "Referência de segredo inválida: keychain:zunta. Use keychain:<serviço>/<conta> ou env:<VAR>"},
      {"[providers.p]\nenv = { A = 'keychain:zunta/' }\n",
       "Referência de segredo inválida: keychain:zunta/. Use keychain:<serviço>/<conta> ou env:<VAR>"},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(issueOf(text), message) << text;
  // Without the colon the text is no reference, so it stays a literal instead of being refused.
  EXPECT_EQ(loadOne("[providers.p]\nenv = { A = 'keychainzunta' }\n").env.at("A"),
            SecretValue::literal("keychainzunta"));
  EXPECT_EQ(loadOne("[providers.p]\nenv = { _a9 = 'x' }\n").env.size(), 1u);
}

// A bad value becomes an issue on its own entry, as in the test above, while a value of the wrong
// TOML type throws and no config is returned. The integer 1 is not converted to text, and a lone
// string is not taken as a one-item list.
TEST(Provider, WrongTypesFailTheWholeFile) {
  UserTexts texts;
  texts.providers = "[providers.p]\nenv = { A = 1 }\n";
  texts.providersFileName = "providers.toml";
  EXPECT_THROW(ZuntaConfig::load(texts), ConfigError);
  texts.providers = "[providers.p]\nargs = '--x'\n";
  EXPECT_THROW(ZuntaConfig::load(texts), ConfigError);
}

}  // namespace
}  // namespace zunta::config
