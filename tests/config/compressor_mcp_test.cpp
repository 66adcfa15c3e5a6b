// Compressor and MCP server entries: what they require and how their defaults fall.
#include <gtest/gtest.h>

#include "config/compressor_definition.h"
#include "config/mcp_server.h"
#include "config/zunta_config.h"

namespace zunta::config {
namespace {

using foundation::SecretValue;

// Checks what compressor and MCP server entries require. Compressor entries are built in memory
// and resolved directly, with this helper turning a refusal into its message and success into an
// empty string. MCP servers go through a full load of TOML text instead, so the decoding, the
// collection of issues and the choice of transport are covered together.
template <class Entry>
std::string failure(const Entry& entry, const std::string& id) {
  try {
    entry.resolved(id);
  } catch (const ConfigError& error) {
    return error.what();
  }
  return "";
}

// The single variant is for claude, which is why variant errors name the section
// compressors.c.for.claude.
CompressorEntry compressor(CompressorVariantEntry variant) {
  CompressorEntry entry;
  entry.cmd = "proxy";
  entry.variants = std::map<std::string, CompressorVariantEntry>{{"claude", std::move(variant)}};
  return entry;
}

TEST(Compressor, VariantsNeedAnAddressAndAWayToHandItOver) {
  CompressorVariantEntry withEnv;
  withEnv.url = "http://127.0.0.1:{port}";
  withEnv.urlEnv = "";  // present counts, even empty
  EXPECT_EQ(failure(compressor(withEnv), "c"), "");
  CompressorDefinition resolved = compressor(withEnv).resolved("c");
  EXPECT_EQ(resolved.name, "c");
  EXPECT_TRUE(resolved.variants.at("claude").defaultArgs.empty());

  CompressorVariantEntry neither;
  // Any non-empty text passes as the address. What is missing here is a way to hand it to the
  // agent, and the copies below add one at a time.
  neither.url = "u";
  EXPECT_EQ(failure(compressor(neither), "c"),
            "[compressors.c.for.claude] precisa do campo \"url_env, url_arg ou default_args\"");
  // An empty default_args does not count as a way, unlike the empty url_env above.
  CompressorVariantEntry emptyDefaults = neither;
  emptyDefaults.defaultArgs = std::vector<std::string>{};
  EXPECT_NE(failure(compressor(emptyDefaults), "c"), "");
  CompressorVariantEntry urlArgAlone = neither;
  urlArgAlone.urlArg = "base_url";
  EXPECT_EQ(failure(compressor(urlArgAlone), "c"), "");
  CompressorVariantEntry badPattern = neither;
  badPattern.urlArg = "(";
  EXPECT_EQ(failure(compressor(badPattern), "c"),
            "[compressors.c.for.claude] url_arg não é uma regex válida: (");
  CompressorVariantEntry noUrl = withEnv;
  noUrl.url = "";
  EXPECT_EQ(failure(compressor(noUrl), "c"), "[compressors.c.for.claude] precisa do campo \"url\"");

  // Both the command and the variant's url are missing, and the message names cmd: the entry's own
  // field is checked before its variants.
  CompressorEntry emptyCmd = compressor(noUrl);
  emptyCmd.cmd = "";
  EXPECT_EQ(failure(emptyCmd, "c"), "[compressors.c] precisa do campo \"cmd\"");
}

// For texts expected to load cleanly: issues fail the test, and at() throws if the server was
// dropped.
McpServer server(const std::string& text, const std::string& id) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{.mcp = text});
  for (const auto& issue : config.issues) ADD_FAILURE() << issue.message;
  return config.mcp.at(id);
}

// Gives the first issue's message, or an empty string when there is none. A text that cannot be
// decoded throws instead.
std::string mcpIssue(const std::string& text) {
  ZuntaConfig config = ZuntaConfig::load(UserTexts{.mcp = text});
  return config.issues.empty() ? "" : config.issues.front().message;
}

TEST(Mcp, TransportFollowsTheKeysAndRequiresItsAddress) {
  EXPECT_EQ(server("[mcp.r]\nurl = 'https://exemplo'\n", "r").transport, McpServer::Transport::http);
  // A blank command is enough here, whereas an agent's command may not be blank.
  EXPECT_EQ(server("[mcp.l]\ncommand = ' '\n", "l").transport, McpServer::Transport::stdio);
  // An explicit transport wins over the keys: sse with a command still asks for url. With neither
  // key, stdio is assumed and command is required. The id is checked before the command, as
  // my.server shows, and a disabled entry is not checked at all, so x.y raises nothing.
  const std::pair<const char*, const char*> cases[] = {
      {"[mcp.a]\n", "[mcp.a] precisa do campo \"command\""},
      {"[mcp.a]\nurl = ''\n", "[mcp.a] precisa do campo \"url\""},
      {"[mcp.a]\ntransport = 'sse'\ncommand = 'x'\n", "[mcp.a] precisa do campo \"url\""},
      {"[mcp.a]\ntransport = 'stdio'\nurl = 'https://x'\n", "[mcp.a] precisa do campo \"command\""},
      {"[mcp.'my.server']\n", "[mcp.my.server] id: use só letras, números, - e _"},
      {"[mcp.'é']\ncommand = 'x'\n", "[mcp.é] id: use só letras, números, - e _"},
      {"[mcp.'a b']\ncommand = 'x'\n", "[mcp.a b] id: use só letras, números, - e _"},
      {"[mcp.a]\ncommand = 'x'\nenv = { T = 'env:' }\n",
       "Referência de segredo inválida: env:. Use keychain:<serviço>/<conta> ou env:<VAR>"},
      {"[mcp.a]\nurl = 'https://x'\nheaders = { K = 'keychain:zunta' }\n",
       "Referência de segredo inválida: keychain:zunta. Use keychain:<serviço>/<conta> ou env:<VAR>"},
      {"[mcp.'x.y']\nenabled = false\n", ""},
  };
  for (const auto& [text, message] : cases) EXPECT_EQ(mcpIssue(text), message) << text;
  for (const char* id : {"github", "context7", "mcp-github", "A_B"})
    EXPECT_EQ(mcpIssue(std::string("[mcp.") + id + "]\ncommand = 'x'\n"), "") << id;
}

TEST(Mcp, ValuesAreSecretReferencesOrLiterals) {
  // The prefix decides the kind of value: keychain: is split at the slash into service and
  // account, env: names a variable, and other text is a literal.
  McpServer s = server(
      "[mcp.gh]\nname = 'GitHub'\ncommand = 'npx'\nargs = ['-y']\n"
      "env = { A = 'keychain:zunta/mcp-github', B = 'env:TOKEN', C = 'plain' }\n",
      "gh");
  EXPECT_EQ(s.name, "GitHub");
  EXPECT_EQ(s.env.at("A"), SecretValue::keychain("zunta", "mcp-github"));
  EXPECT_EQ(s.env.at("B"), SecretValue::environment("TOKEN"));
  EXPECT_EQ(s.env.at("C"), SecretValue::literal("plain"));
  EXPECT_FALSE(s.url);
  UserTexts texts;
  texts.mcp = "[mcp.a]\ntransport = 'websocket'\n";
  // An unknown transport word fails the whole load, while a missing field is only an issue of its
  // own entry.
  EXPECT_THROW(ZuntaConfig::load(texts), ConfigError);
}

TEST(Mcp, AppliesByAgentAndProject) {
  // Empty agent and project lists mean no restriction, so this server applies even without a
  // project.
  McpServer everywhere;
  EXPECT_TRUE(everywhere.applies("codex", std::nullopt));
  McpServer web;
  web.projects = {"web"};
  EXPECT_TRUE(web.applies("claude", McpProjectKeys{"web", "/p/x", "id1"}));
  // The entry is compared with more than one key of the project: web matches as the first key
  // above and as the second one here.
  EXPECT_TRUE(web.applies("claude", McpProjectKeys{"outro", "web", "id1"}));
  // A server limited to projects does not apply where there is no project.
  EXPECT_FALSE(web.applies("claude", std::nullopt));
  McpServer path;
  path.projects = {"/p/cafe\u0301"};  // decomposed form matches the composed one
  EXPECT_TRUE(path.applies("claude", McpProjectKeys{"x", "/p/caf\u00e9", "1"}));
  // Apart from the Unicode form, paths are compared as text, so a trailing slash makes a different
  // path.
  EXPECT_FALSE(path.applies("claude", McpProjectKeys{"x", "/p/caf\u00e9/", "1"}));
  McpServer claudeOnly;
  claudeOnly.agents = {"claude"};
  EXPECT_FALSE(claudeOnly.applies("codex", std::nullopt));
  EXPECT_TRUE(claudeOnly.applies("claude", std::nullopt));
}

}  // namespace
}  // namespace zunta::config
