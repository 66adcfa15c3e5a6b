// `zunta config path|init|presets|check` and `zunta doctor`, run as the built binary.
#include <gtest/gtest.h>

#include "foundation/text.h"
#include "support/support.h"

namespace zunta::testing {
namespace {

// Reads the catalog from the source tree at run time, so an edited catalog needs no change to the
// tests that compare with it, as long as the binary was built from the same tree.
std::string source(const std::string& catalog) {
  return readText(fs::path(ZUNTA_SOURCE_DIR) / "catalogs" / catalog);
}

// The order is part of the check: `config init` prints one line per file, and line i is compared
// with entry i.
const char* const kStarterFiles[] = {"agents.toml", "providers.toml", "themes.toml",
                                     "mcp.toml",    "teams.toml",     "handoff.md"};

TEST(ConfigCheck, ReportsCountsOrIssues) {
  ZuntaSandbox sandbox;
  auto ok = sandbox.run({"config", "check"});
  EXPECT_EQ(ok.status, 0) << ok.err;
  EXPECT_EQ(ok.out, "ok: 28 agentes, 54 providers\n");
  EXPECT_EQ(ok.err, "");

  // Valid TOML, but the agent has no `cmd`. Such an issue is the command's result: it goes to
  // standard output with status 1, in place of the "ok" line.
  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = \"X\"\n");
  auto broken = sandbox.run({"config", "check"});
  EXPECT_EQ(broken.status, 1);
  ASSERT_EQ(foundation::splitLines(broken.out).size(), 1u) << broken.out;
  EXPECT_TRUE(broken.out.starts_with("[agents.x] ")) << broken.out;
  EXPECT_EQ(broken.err, "");

  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = \"X\"\ncmd = \"x\"\n");
  auto fixed = sandbox.run({"config", "check"});
  EXPECT_EQ(fixed.status, 0);
  // The 28 agents of the first run plus agents.x.
  EXPECT_EQ(fixed.out, "ok: 29 agentes, 54 providers\n");

  // The table header is never closed, so the file cannot be parsed at all. That is an error on
  // standard error, with nothing on standard output.
  writeText(sandbox.configDir() / "agents.toml", "[agents.x\n");
  auto unparsable = sandbox.run({"config", "check"});
  EXPECT_EQ(unparsable.status, 1);
  EXPECT_EQ(unparsable.out, "");
  EXPECT_TRUE(unparsable.err.starts_with("Error: ")) << unparsable.err;
}

TEST(ConfigInit, WritesTheStartersOnceAndKeepsThem) {
  ZuntaSandbox sandbox;
  writeText(sandbox.configDir() / "agents.toml", "# meu\n");
  auto first = sandbox.run({"config", "init"});
  ASSERT_EQ(first.status, 0) << first.err;
  auto printed = foundation::splitLines(first.out);
  ASSERT_EQ(printed.size(), 6u) << first.out;
  EXPECT_EQ(printed[0], "já existe, mantido: " + (sandbox.configDir() / "agents.toml").string());
  // Starts at 1 because agents.toml, entry 0, was already there and is checked above.
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(printed[i], "criado: " + (sandbox.configDir() / kStarterFiles[i]).string());
  EXPECT_EQ(readText(sandbox.configDir() / "agents.toml"), "# meu\n");
  // The starters come from the user-* files, not from the full catalogs that `config presets`
  // prints.
  EXPECT_EQ(readText(sandbox.configDir() / "providers.toml"), source("user-providers.toml"));
  EXPECT_EQ(readText(sandbox.configDir() / "handoff.md"), source("user-handoff.md"));

  fs::remove(sandbox.configDir() / "agents.toml");
  fs::remove(sandbox.configDir() / "teams.toml");
  fs::create_directory(sandbox.configDir() / "teams.toml");  // anything at the path is kept
  ASSERT_EQ(sandbox.run({"config", "init"}).status, 0);
  EXPECT_EQ(readText(sandbox.configDir() / "agents.toml"), source("user-agents.toml"));
  // fs::remove deletes a directory only when it is empty and throws otherwise, so this also shows
  // that init put nothing inside it. The next init can then write the real file.
  fs::remove(sandbox.configDir() / "teams.toml");
  ASSERT_EQ(sandbox.run({"config", "init"}).status, 0);

  auto again = sandbox.run({"config", "init"});
  ASSERT_EQ(again.status, 0);
  printed = foundation::splitLines(again.out);
  ASSERT_EQ(printed.size(), 6u);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ(printed[i], "já existe, mantido: " + (sandbox.configDir() / kStarterFiles[i]).string());

  auto check = sandbox.run({"config", "check"});
  EXPECT_EQ(check.status, 0) << check.out;
  // With all six starters in place the counts equal those of an empty folder: the starters add no
  // agent or provider.
  EXPECT_EQ(check.out, "ok: 28 agentes, 54 providers\n");
}

TEST(ConfigInit, CreatesAMissingFolder) {
  ZuntaSandbox sandbox;
  TempFolder elsewhere;
  // Neither "a" nor "b c" exists yet, so init has to create both levels, one with a blank in its
  // name.
  auto folder = elsewhere / "a/b c";
  auto result = sandbox.run({"config", "init"}, {.env = {{"ZUNTA_CONFIG_DIR", folder.string()}}});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(foundation::splitLines(result.out)[0], "criado: " + (folder / "agents.toml").string());
  EXPECT_TRUE(fs::exists(folder / "handoff.md"));
}

TEST(ConfigPath, NamesTheFilesAndTheStateFolder) {
  ZuntaSandbox sandbox;
  auto result = sandbox.run({"config", "path"});
  ASSERT_EQ(result.status, 0);
  const auto& c = sandbox.configDir();
  // The labels are padded to 11 columns so that the paths line up: "agentes:" takes three blanks,
  // "providers:" one.
  EXPECT_EQ(result.out, "agentes:   " + (c / "agents.toml").string() + "\nproviders: " +
                            (c / "providers.toml").string() + "\ntemas:     " + (c / "themes.toml").string() +
                            "\nequipes:   " + (c / "teams.toml").string() +
                            "\nestado:    " + sandbox.stateDir().string() + "\n");
  // Asking for the paths must not create the files.
  EXPECT_FALSE(fs::exists(c / "agents.toml"));
}

TEST(ConfigPresets, PrintsACatalogOrRefuses) {
  ZuntaSandbox sandbox;
  auto agents = sandbox.run({"config", "presets"});
  EXPECT_EQ(agents.status, 0);
  // Without a name the agents catalog is printed. The command adds one line break after the file's
  // own text, hence the extra "\n" here and below.
  EXPECT_EQ(agents.out, source("agents.toml") + "\n");
  for (const char* which : {"providers", "themes", "teams"}) {
    auto result = sandbox.run({"config", "presets", which});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, source(std::string(which) + ".toml") + "\n") << which;
  }
  // Names are matched with case, so "Agents" is refused like an unknown one. Status 64 is the
  // usual code for wrong usage (EX_USAGE), and nothing may reach standard output, where a caller
  // could take it for a catalog.
  for (const char* wrong : {"Agents", "compressors", "prices"}) {
    auto result = sandbox.run({"config", "presets", wrong});
    EXPECT_EQ(result.status, 64) << wrong;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(result.err.starts_with("Error: Use agents, providers, themes ou teams\n")) << result.err;
  }
}

TEST(ConfigGroup, AloneShowsItsSubcommands) {
  ZuntaSandbox sandbox;
  auto result = sandbox.run({"config"});
  EXPECT_EQ(result.status, 0);
  for (const char* sub : {"path", "init", "presets", "check"})
    EXPECT_NE(result.out.find(sub), std::string::npos);
}

// Doctor against tools of our own making, first on PATH.
class Doctor : public ::testing::Test {
 protected:
  // Writes a script that prints `output` whatever its arguments and succeeds. The text sits
  // between single quotes, so it must not hold an apostrophe. A second call with the same name
  // replaces the tool.
  void tool(const std::string& name, const std::string& output) {
    writeText(bin / name, "#!/bin/sh\necho '" + output + "'\n", true);
  }
  // The system folders stay on PATH behind `bin`, so a tool that a test does not fake may be found
  // there. Tests that check the git line therefore fake git too.
  foundation::Shell::Result run() {
    return sandbox.run({"doctor"}, {.env = {{"PATH", bin.string() + ":/usr/bin:/bin"}}});
  }
  ZuntaSandbox sandbox;
  // Must stay declared after `sandbox`, since its initializer uses it.
  fs::path bin = sandbox.folder().mkdir("bin");
};

TEST_F(Doctor, AllChecksPass) {
  tool("tmux", "tmux 3.10");  // (3, 10) is newer than 3.3
  tool("git", "git version 2.99.0");
  tool("fake-agent-cc", "1.0");
  // The command carries an argument while the tool is called just fake-agent-cc, so the agent
  // counts as installed only if the program name is looked up without "--x".
  writeText(sandbox.configDir() / "agents.toml",
            "[agents.aaa]\nname = \"Aaa\"\ncmd = \"fake-agent-cc --x\"\n");
  auto result = run();
  auto printed = foundation::splitLines(result.out);
  ASSERT_EQ(printed.size(), 4u) << result.out;
  EXPECT_EQ(printed[0], "ok   tmux: tmux 3.10 em " + (bin / "tmux").string());
  EXPECT_EQ(printed[1], "ok   git: git version 2.99.0");
  EXPECT_EQ(printed[2], "ok   config: 29 agentes, 54 providers, 0 avisos");
  // Agents installed on the machine itself may follow aaa, so only the start is fixed.
  EXPECT_TRUE(printed[3].starts_with("ok   agentes instalados: aaa")) << printed[3];
  EXPECT_EQ(result.status, 0) << result.out;
  EXPECT_EQ(result.err, "");
}

TEST_F(Doctor, ReportsEachFailure) {
  tool("tmux", "tmux 3.2a");
  tool("git", "git version 2.99.0");
  // Both agents lack `cmd`. They are left out of the count, which stays at 28, and each gives one
  // warning, printed indented below the config line.
  writeText(sandbox.configDir() / "agents.toml", "[agents.x]\nname = \"X\"\n[agents.y]\nname = \"Y\"\n");
  auto result = run();
  EXPECT_EQ(result.status, 1);
  auto printed = foundation::splitLines(result.out);
  ASSERT_GE(printed.size(), 5u) << result.out;
  EXPECT_EQ(printed[0], "erro tmux: tmux 3.2a em " + (bin / "tmux").string() + " (precisa 3.3 ou mais)");
  EXPECT_EQ(printed[2], "erro config: 28 agentes, 54 providers, 2 avisos");
  EXPECT_TRUE(printed[3].starts_with("     [agents.x] ")) << printed[3];
  EXPECT_TRUE(printed[4].starts_with("     [agents.y] ")) << printed[4];
}

TEST_F(Doctor, VersionWordsThatAreNotNumbersFail) {
  // A "next-" prefix and a letter after the minor number are accepted: next-3.5 and 3.3a pass. A
  // word without a number (master) and a third part (3.3.1) fail.
  for (const char* version : {"tmux next-3.5", "tmux 3.3a", "tmux master", "tmux 3.3.1"}) {
    tool("tmux", version);
    // Only the tmux line is read; git is not faked here, so the other lines depend on the machine.
    auto first = foundation::splitLines(run().out).at(0);
    bool passes = std::string(version) == "tmux next-3.5" || std::string(version) == "tmux 3.3a";
    EXPECT_EQ(first.starts_with("ok   tmux: "), passes) << first;
  }
}

TEST_F(Doctor, StopsAtAConfigurationThatDoesNotLoad) {
  tool("tmux", "tmux 3.4");
  tool("git", "git version 2.99.0");
  writeText(sandbox.configDir() / "themes.toml", "[themes\n");
  auto result = run();
  EXPECT_EQ(result.status, 1);
  auto printed = foundation::splitLines(result.out);
  // The lines for tmux, git and config, and no more: without a configuration there is no agents
  // line.
  ASSERT_EQ(printed.size(), 3u) << result.out;
  EXPECT_TRUE(printed[2].starts_with("erro config: ")) << printed[2];
  // Unlike `config check`, doctor reports a file that cannot be parsed as one of its own lines on
  // standard output.
  EXPECT_EQ(result.err, "");
}

}  // namespace
}  // namespace zunta::testing
