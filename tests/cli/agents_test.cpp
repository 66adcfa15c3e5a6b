// `zunta agents` end to end: the catalog listing, user entries, warnings and a broken file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>

#include "foundation/text.h"
#include "support/support.h"

namespace zunta {
namespace {

// Code points before a byte offset: the column a cell starts at, for texts without combining marks.
std::size_t columnOf(const std::string& line, std::size_t offset) {
  // In UTF-8 each byte after a character's first has the form 10xxxxxx, which the mask turns into
  // 0x80, so only first bytes count. For "ÇÃO" and offset 4 the result is 2.
  std::size_t count = 0;
  for (std::size_t i = 0; i < offset && i < line.size(); ++i)
    if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) ++count;
  return count;
}

TEST(AgentsCommand, JsonListsTheEnabledCatalogAgents) {
  testing::ZuntaSandbox sandbox;
  auto result = sandbox.run({"agents", "--json", "--no-version"});
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  nlohmann::json list = nlohmann::json::parse(result.out);
  ASSERT_TRUE(list.is_array());
  // The table test expects 29 rows for the same catalog: these 28 and the header. Enabling or
  // removing an agent changes both numbers.
  EXPECT_EQ(list.size(), 28u);
  // Alphabetical, because the parsed object hands out its keys sorted. The comparison is exact, so
  // an added or missing field fails for every agent.
  const std::vector<std::string> keys{"cmd",  "custom", "id",     "installed",
                                      "name", "path",   "status", "version"};
  bool sawClaude = false;
  // Each entry is erased once its agent has been seen, so an empty map at the end proves that all
  // four were listed.
  std::map<std::string, std::string> inEffect{
      {"claude", "hooks"}, {"auggie", "output"}, {"cursor", "silence"}, {"shell", "none"}};
  for (const auto& agent : list) {
    std::vector<std::string> found;
    for (const auto& [key, value] : agent.items()) found.push_back(key);
    EXPECT_EQ(found, keys);
    EXPECT_NE(agent["id"], "forge");
    EXPECT_EQ(agent["version"], nullptr);
    EXPECT_EQ(agent["custom"], false);
    // An agent counts as installed exactly when a path was found, so this holds on any machine
    // whatever is installed there.
    EXPECT_EQ(agent["installed"], !agent["path"].is_null());
    if (agent["id"] == "claude") {
      sawClaude = true;
      EXPECT_EQ(agent["name"], "Claude Code");
    }
    // The detection in effect: hooks only where the program installs them.
    if (auto mode = inEffect.find(agent["id"]); mode != inEffect.end()) {
      EXPECT_EQ(agent["status"], mode->second) << agent["id"];
      inEffect.erase(mode);
    }
  }
  EXPECT_TRUE(sawClaude);
  EXPECT_TRUE(inEffect.empty());
  // Keys come out in sorted order in the text itself.
  EXPECT_LT(result.out.find("\"cmd\""), result.out.find("\"custom\""));
  // Parsing loses the order of the keys in the output, so it is checked on the raw text, by first
  // occurrences.
  EXPECT_LT(result.out.find("\"status\""), result.out.find("\"version\""));
}

TEST(AgentsCommand, TableHasItsHeaderAndNoFooterWithoutUserEntries) {
  testing::ZuntaSandbox sandbox;
  auto result = sandbox.run({"agents", "--no-version"});
  ASSERT_EQ(result.status, 0) << result.err;
  std::vector<std::string> rows = foundation::splitLines(result.out);
  // The header and 28 agents; a footer would add rows.
  ASSERT_EQ(rows.size(), 29u);
  EXPECT_EQ(rows[0].rfind("ID ", 0), 0u);
  for (const char* column : {"NOME", "ESTADO", "DETECÇÃO", "VERSÃO / INSTALAR"})
    EXPECT_NE(rows[0].find(column), std::string::npos) << column;
  // The last column is not padded.
  EXPECT_NE(rows[0].back(), ' ');
  // Columns line up in characters, not bytes ("DETECÇÃO" holds two 2-byte letters).
  std::size_t stateColumn = columnOf(rows[0], rows[0].find("ESTADO"));
  std::size_t lastColumn = columnOf(rows[0], rows[0].find("VERSÃO"));
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const std::string& row = rows[i];
    // Matched with two spaces on each side, so that it is the whole cell and not a word inside a
    // name. The offset is that of the spaces: a match at 30 means the word starts at 32, hence the
    // + 2 below.
    std::size_t state =
        row.find("  ausente  ") != std::string::npos ? row.find("  ausente  ") : row.find("  instalado  ");
    ASSERT_NE(state, std::string::npos) << row;
    EXPECT_EQ(columnOf(row, state + 2), stateColumn) << row;
    // From the state word to the next space and on to the next non-space is the detection cell;
    // the same step again reaches the last one. This relies on both cells being single words.
    std::size_t detection = row.find_first_not_of(' ', row.find(' ', state + 2));
    std::size_t last = row.find_first_not_of(' ', row.find(' ', detection));
    EXPECT_EQ(columnOf(row, last), lastColumn) << row;
  }
  EXPECT_EQ(result.out.find("personalizado"), std::string::npos);
  // DETECÇÃO is the mode in effect, as in the JSON.
  for (const auto& [id, mode] : {std::pair{"cursor ", "  silence  "}, std::pair{"copilot ", "  output  "}})
    for (const auto& row : rows)
      if (row.starts_with(id)) {
        // The searched ids end in a space, so an id that only begins with the same letters does
        // not match.
        EXPECT_NE(row.find(mode), std::string::npos) << row;
      }
}

TEST(AgentsCommand, UserAgentsAreMarkedProbedAndBrokenOnesWarned) {
  testing::ZuntaSandbox sandbox;
  std::filesystem::path bin = sandbox.folder().mkdir("bin");
  testing::writeText(bin / "meu-agente", "#!/bin/sh\necho 'meu-agente 3.1.4'\n", true);
  // The first entry has no `cmd` and must be dropped with a warning; the second is complete and
  // must survive it.
  testing::writeText(sandbox.configDir() / "agents.toml",
                     "[agents.x]\nname = 'Sem comando'\n"
                     "[agents.meu]\nname = 'Meu Agente'\ncmd = 'meu-agente --rapido'\nstatus = 'output'\n");
  testing::RunOptions options;
  // The folder comes first so that the script is found; the rest of the path stays for the
  // programs the run needs.
  options.env["PATH"] =
      bin.string() + ":" + std::string(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
  auto result = sandbox.run({"agents"}, options);
  ASSERT_EQ(result.status, 0) << result.err;
  // The whole of stderr is compared: one warning and nothing about the valid entry. The status
  // above is still 0.
  EXPECT_EQ(result.err, "aviso: [agents.x] [agents.x] precisa do campo \"cmd\" (entrada ignorada)\n");
  EXPECT_EQ(result.out.find("Sem comando"), std::string::npos);
  std::string row;
  for (const auto& line : foundation::splitLines(result.out))
    if (line.rfind("meu *", 0) == 0) row = line;
  ASSERT_FALSE(row.empty()) << result.out;
  EXPECT_NE(row.find("Meu Agente"), std::string::npos);
  EXPECT_NE(row.find("instalado"), std::string::npos);
  EXPECT_NE(row.find("output"), std::string::npos);
  // The version is the last cell and has no padding after it; 16 is the length of the expected
  // text.
  EXPECT_EQ(row.substr(row.size() - 16), "meu-agente 3.1.4");
  // Starts with two line breaks: the end of the last row and an empty line.
  std::string footer = "\n\n* personalizado em " + (sandbox.configDir() / "agents.toml").string() + "\n";
  ASSERT_GE(result.out.size(), footer.size());
  EXPECT_EQ(result.out.substr(result.out.size() - footer.size()), footer);

  auto json = sandbox.run({"agents", "--json"}, options);
  ASSERT_EQ(json.status, 0) << json.err;
  for (const auto& agent : nlohmann::json::parse(json.out)) {
    if (agent["id"] != "meu") continue;
    EXPECT_EQ(agent["custom"], true);
    EXPECT_EQ(agent["cmd"], "meu-agente --rapido");
    // The command keeps its argument, while the path is that of its first word only.
    EXPECT_EQ(agent["path"], (bin / "meu-agente").string());
    EXPECT_EQ(agent["version"], "meu-agente 3.1.4");
  }
}

// Unlike a single bad entry, which is skipped with a warning, a file that is not TOML stops the
// command before it lists anything.
TEST(AgentsCommand, AnUnparsableAgentsFileFailsWithFileAndLine) {
  testing::ZuntaSandbox sandbox;
  testing::writeText(sandbox.configDir() / "agents.toml", "isto não é toml\n");
  auto result = sandbox.run({"agents"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  std::string expected =
      "Error: Erro ao ler " + (sandbox.configDir() / "agents.toml").string() + ": linha 1: ";
  // Only the beginning is fixed; what follows the line number is left open.
  EXPECT_EQ(result.err.rfind(expected, 0), 0u) << result.err;
}

}  // namespace
}  // namespace zunta
