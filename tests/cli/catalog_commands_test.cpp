// `zunta providers`, `compressors`, `themes` and `mcp`, run as the built binary (no keyring reachable:
// the key columns say so; secret_test.cpp has them over a live keyring).
#include <gtest/gtest.h>

#include "foundation/text.h"
#include "support/support.h"

namespace zunta::testing {
namespace {

// The table row whose first cell is `id`, split at runs of two or more blanks.
std::vector<std::string> row(const std::string& out, const std::string& id) {
  for (const auto& line : foundation::splitLines(out)) {
    if (!line.starts_with(id + "  ")) continue;
    std::vector<std::string> cells;
    std::size_t start = 0;
    while (start < line.size()) {
      std::size_t gap = line.find("  ", start);
      cells.push_back(line.substr(start, gap == std::string::npos ? std::string::npos : gap - start));
      if (gap == std::string::npos) break;
      // Skips the whole padding run, however wide. Padding at the end of a line finds nothing more
      // and ends the loop, so no empty last cell is added.
      start = line.find_first_not_of(' ', gap);
      if (start == std::string::npos) break;
    }
    return cells;
  }
  return {};
}

TEST(ProvidersCommand, ListsWhoServesAnAgentAndTheKeyState) {
  ZuntaSandbox sandbox;
  auto result = sandbox.run({"providers", "--agent", "gemini"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto printed = foundation::splitLines(result.out);
  // The header and four rows: default, google-gemini, google-vertex and cloudflare-ai-gateway, all
  // looked up below.
  ASSERT_EQ(printed.size(), 5u) << result.out;
  EXPECT_TRUE(printed[0].starts_with("ID")) << printed[0];
  EXPECT_EQ(row(result.out, "default"),
            (std::vector<std::string>{"default", "Conta do agente", "todos", "-"}));
  // Cell 3 is the key column. The sandbox reaches no keyring, so it holds this message, or "-"
  // when there is no key state to tell.
  EXPECT_EQ(row(result.out, "google-gemini").at(3), "sem acesso ao chaveiro do sistema");
  EXPECT_EQ(row(result.out, "google-vertex").at(3), "-");
  EXPECT_EQ(row(result.out, "cloudflare-ai-gateway").at(3), "sem acesso ao chaveiro do sistema");

  auto all = sandbox.run({"providers"});
  // The header and 54 rows, the same provider count that `config check` prints.
  EXPECT_EQ(foundation::splitLines(all.out).size(), 55u);
  EXPECT_EQ(row(all.out, "kimi-code").at(2), "opencode");

  auto nobody = sandbox.run({"providers", "--agent", "ninguem"});
  EXPECT_EQ(foundation::splitLines(nobody.out).size(), 2u) << nobody.out;
}

TEST(ProvidersCommand, MarksTheUsersEntries) {
  ZuntaSandbox sandbox;
  // codex is named only by its `for` table, and two of the references point at the same keychain
  // entry.
  writeText(sandbox.configDir() / "providers.toml",
            "[providers.meu]\nname = \"Meu\"\nagents = [\"claude\", \"aider\"]\n"
            "env = { A = \"keychain:zunta/b\", B = \"keychain:zunta/a\", C = \"env:X\" }\n"
            "[providers.meu.for.codex]\nenv = { D = \"keychain:zunta/a\" }\n");
  auto result = sandbox.run({"providers"});
  ASSERT_EQ(result.status, 0) << result.err;
  // The star marks an entry from the user's file and belongs to the id cell. The agents column
  // joins the `agents` list with the `for` tables, sorted: claude, aider and codex come out as
  // "aider,claude,codex". Several keychain references still give one message.
  EXPECT_EQ(row(result.out, "meu *"), (std::vector<std::string>{"meu *", "Meu", "aider,claude,codex",
                                                                "sem acesso ao chaveiro do sistema"}));
}

TEST(CompressorsCommand, ListsTheCatalog) {
  ZuntaSandbox sandbox;
  auto result = sandbox.run({"compressors"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto printed = foundation::splitLines(result.out);
  ASSERT_GE(printed.size(), 2u);
  EXPECT_TRUE(printed[0].starts_with("ID")) << printed[0];
  EXPECT_NE(printed[0].find("INSTALADO"), std::string::npos);
  // A PATH without the compressor's program: not installed, with its hint.
  auto bare = sandbox.run({"compressors"}, {.env = {{"PATH", sandbox.folder().mkdir("empty").string()}}});
  EXPECT_NE(bare.out.find("não: "), std::string::npos) << bare.out;
}

TEST(ThemesCommand, PlainColoursWhenNotATerminal) {
  ZuntaSandbox sandbox;
  // Overrides one colour of nord; the second colour expected in its row below, #D8DEE9, is not set
  // here.
  writeText(sandbox.configDir() / "themes.toml", "[themes.nord]\nbackground = \"#000000\"\n");
  auto result = sandbox.run({"themes"});
  ASSERT_EQ(result.status, 0) << result.err;
  auto printed = foundation::splitLines(result.out);
  ASSERT_EQ(printed.size(), 16u) << result.out;
  // Standard output is captured, not a terminal, so the colours must come as hex text without a
  // single escape sequence.
  EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(row(result.out, "dracula"),
            (std::vector<std::string>{"dracula", "Dracula", "escuro", "#282A36 #F8F8F2"}));
  EXPECT_EQ(row(result.out, "nord *").at(3), "#000000 #D8DEE9");
  EXPECT_EQ(row(result.out, "zunta-claro").at(2), "claro");
  // dark themes first
  bool seenLight = false;
  // Starts at 1 to skip the header. Once a light row has been seen, a row that is not light breaks
  // the order.
  for (std::size_t i = 1; i < printed.size(); ++i) {
    // Two blanks on both sides tie the match to the column: the "claro" in the id zunta-claro
    // follows a hyphen and does not count.
    bool light = printed[i].find("  claro  ") != std::string::npos;
    EXPECT_FALSE(seenLight && !light) << printed[i];
    seenLight = seenLight || light;
  }
}

TEST(ThemesCommand, SwatchesOnATerminal) {
  if (!fs::exists("/usr/bin/script")) GTEST_SKIP() << "script(1) is not installed";
  ZuntaSandbox sandbox;
  // script(1) gives the command a pseudo-terminal as standard output.
  foundation::Shell::Options options{.env = sandbox.overrides(), .unset = sandbox.removed()};
  // script(1) passes the command to a shell, so the quotes keep a binary path with blanks in one
  // word.
  std::string command = std::string("'") + ZUNTA_BINARY + "' themes";
  // -e makes script return the command's own exit status, without which the status check below
  // would say nothing about `themes`. -q drops script's own messages, and /dev/null takes the
  // recording.
  auto run = foundation::Shell::run(zunta::testing::host(), "/usr/bin/script", {"-qec", command, "/dev/null"},
                                    options);
  ASSERT_EQ(run.status, 0) << run.err;
  auto pos = run.out.find("dracula");
  ASSERT_NE(pos, std::string::npos) << run.out;
  std::string line = run.out.substr(pos, run.out.find('\n', pos) - pos);
  // Each swatch is two blanks on a 24-bit background, then a reset. The first two are the hex
  // colours of the plain listing in decimal: #282A36 is 40;42;54 and #F8F8F2 is 248;248;242. The
  // third, 255;85;85, has no counterpart in the plain row.
  EXPECT_NE(
      line.find("\x1b[48;2;40;42;54m  \x1b[0m\x1b[48;2;248;248;242m  \x1b[0m\x1b[48;2;255;85;85m  \x1b[0m"),
      std::string::npos)
      << line;
}

TEST(McpCommand, SaysWhenThereIsNothingRegistered) {
  ZuntaSandbox sandbox;
  auto result = sandbox.run({"mcp"});
  ASSERT_EQ(result.status, 0) << result.err;
  // An empty list is a success, and the hint names the file in the folder this run really uses.
  EXPECT_EQ(result.out, "Nenhum servidor MCP cadastrado. Crie o arquivo com: zunta config init  (e edite " +
                            (sandbox.configDir() / "mcp.toml").string() + ")\n");
}

TEST(McpCommand, ListsServersAndWhetherTheirKeysCanBeRead) {
  ZuntaSandbox sandbox;
  // zeta stands before alfa in the file, so the order check below can tell sorting by id from file
  // order.
  writeText(sandbox.configDir() / "mcp.toml",
            "[mcp.zeta]\nname = \"Z\"\ncommand = \"npx\"\nenv = { A = \"keychain:zunta/k\", B = \"env:X\" }\n"
            "agents = [\"claude\", \"codex\"]\nprojects = [\"app\"]\n"
            "[mcp.alfa]\nurl = \"https://example.com/mcp\"\nheaders = { H = \"keychain:zunta/k\" }\n"
            "env = { E = \"keychain:zunta/k\" }\n"
            "[mcp.plain]\ncommand = \"tool\"\nenv = { A = \"literal\" }\n");
  auto result = sandbox.run({"mcp"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(row(result.out, "alfa").at(2), "http");
  EXPECT_EQ(row(result.out, "alfa").at(3), "todos");
  EXPECT_EQ(row(result.out, "alfa").at(5), "sem acesso ao chaveiro do sistema");
  EXPECT_EQ(row(result.out, "zeta"), (std::vector<std::string>{"zeta", "Z", "stdio", "claude,codex", "app",
                                                               "sem acesso ao chaveiro do sistema"}));
  // A literal value needs no keyring, so there is no key state to show.
  EXPECT_EQ(row(result.out, "plain").at(5), "-");
  auto printed = foundation::splitLines(result.out);
  // Header, three servers, a blank line and the closing line make six; the indexes below rely on
  // it.
  ASSERT_GE(printed.size(), 6u);
  EXPECT_TRUE(printed[1].starts_with("alfa  ")) << result.out;  // by id
  EXPECT_EQ(printed[printed.size() - 2], "");
  EXPECT_TRUE(printed.back().starts_with("Agentes que recebem MCP do Zunta: ")) << printed.back();
  EXPECT_NE(printed.back().find("claude"), std::string::npos);
}

}  // namespace
}  // namespace zunta::testing
