// The handoff files: the summary request, the exclude line that keeps .zunta/ out of git, the
// Markdown export of a Claude Code conversation and the modes' texts.
#include "session/handoff.h"

#include <gtest/gtest.h>

#include <string>

#include "config/user_templates.h"
#include "foundation/executable_locator.h"
#include "session/handoff_mode.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using std::string;
using zunta::testing::GitRepository;
using zunta::testing::readText;
using zunta::testing::ScopedEnv;
using zunta::testing::TempFolder;
using zunta::testing::writeText;

// What ensureIgnored appends when given no other pattern. The tests compare whole files, so the
// final line feed counts.
constexpr const char* kIgnoreLines = "# Arquivos de repasse do Zunta\n.zunta/\n";

class HandoffFiles : public ::testing::Test {
 protected:
  HandoffFiles() {
    // Shuts out the machine's global and system git settings, where an excludes file of the user's
    // could change what git status lists.
    env.set("GIT_CONFIG_GLOBAL", "/dev/null").set("GIT_CONFIG_NOSYSTEM", "1");
    paths.configDir = folder / "config";
    paths.stateDir = folder / "state";
  }
  std::optional<foundation::Git> git() { return zunta::testing::gitDriver(); }
  // The export is given just the environment and the conversation's id, so it has to find the file
  // under projects/ without being told this folder's name.
  void transcript(const string& id, const string& lines) {
    folder.write("claude/projects/-home-ana-loja/" + id + ".jsonl", lines);
  }

  // Must stay declared before claude, whose initializer reads it: members are initialized in
  // declaration order.
  TempFolder folder;
  ScopedEnv env;
  foundation::ZuntaPaths paths;
  // Handed to the export as a value, so the conversation is looked up in the temporary folder and
  // not in the user's own Claude Code folder.
  const foundation::Environment claude{{"CLAUDE_CONFIG_DIR", (folder / "claude").string()}};
};

TEST_F(HandoffFiles, PathsInTheWorktree) {
  EXPECT_EQ(Handoff::url("/w/loja"), "/w/loja/.zunta/handoff.md");
  EXPECT_EQ(Handoff::conversationURL("/w/loja"), "/w/loja/.zunta/conversa.md");
}

TEST_F(HandoffFiles, TheUsersRequestWithoutItsComments) {
  const string builtIn(config::UserTemplates::handoffDefault());
  struct Case {
    std::optional<string> file;
    string expected;
  };
  // A missing file, one with nothing but comments and blanks, and one that is not valid UTF-8 all
  // fall back to the built-in text. In the last case "# Pedido" and "#não" go because # is their
  // first character, while " # fica" stays because a blank comes before it. The blanks at both
  // ends of the whole text are then trimmed, which also takes the indent of "Escreva".
  const Case cases[] = {
      {std::nullopt, builtIn},
      {"# só comentários\n\n#\n   \n", builtIn},
      {"\xff\xfe resumo", builtIn},
      {string(config::UserTemplates::handoff()), builtIn},
      {"# Pedido\n\n  Escreva {arquivo} curto.\n # fica\n\nFim.\n#não\n\n",
       "Escreva {arquivo} curto.\n # fica\n\nFim."},
  };
  for (const auto& c : cases) {
    // Clears the previous case's file, so that the case without one really has none; removing a
    // missing file is no error.
    std::filesystem::remove(paths.handoffFile());
    if (c.file) writeText(paths.handoffFile(), *c.file);
    EXPECT_EQ(Handoff::template_(paths), c.expected) << c.file.value_or("(sem arquivo)");
  }
  // The placeholder must still be there as written, since template_ returns the text without
  // filling it in.
  EXPECT_NE(builtIn.find("{arquivo}"), string::npos);
}

TEST_F(HandoffFiles, ReceiverRequestNamesBothFiles) {
  const string request(Handoff::receiverRequest());
  // Searching backwards from position 0 can match there and nowhere else, so this asks whether the
  // request starts with the sentence.
  EXPECT_EQ(
      request.rfind("Antes de qualquer coisa, leia o arquivo .zunta/conversa.md: é a conversa anterior", 0),
      0u);
  EXPECT_NE(request.find("Escreva em .zunta/handoff.md, em Markdown"), string::npos);
  EXPECT_EQ(request.find('\n'), string::npos);
}

TEST_F(HandoffFiles, ExcludeLineIsAddedOnceForEveryWorktreeOfTheRepository) {
  GitRepository repo(folder / "loja");
  repo.git({"worktree", "add", "-q", "-b", "outro", (folder / "wt").string()});
  const auto exclude = repo.path() / ".git" / "info" / "exclude";
  // Read rather than assumed, because git init may put its own commented text in this file.
  const string before = readText(exclude);

  // Starts from the linked worktree, whose .git is a file, so the main repository's exclude file
  // has to be found from there. The two calls after it must then see the line and add nothing.
  Handoff::ensureIgnored((folder / "wt").string(), git());
  Handoff::ensureIgnored(repo.path().string(), git());
  Handoff::ensureIgnored((folder / "wt").string(), git());
  EXPECT_EQ(readText(exclude), before + kIgnoreLines);
  EXPECT_FALSE(std::filesystem::exists(folder / "wt" / ".git" / "info"))
      << "a linked worktree shares the file";
  writeText(folder / "wt" / ".zunta" / "handoff.md", "resumo\n");
  // Without a working exclude line, git status would list .zunta/ as untracked in the linked
  // worktree.
  EXPECT_EQ(repo.git({"-C", (folder / "wt").string(), "status", "--porcelain"}).out, "");
}

TEST_F(HandoffFiles, ExcludeFileAsItWas) {
  struct Case {
    std::optional<string> before;  // absent: no exclude file, nor its folder
    string after;
  };
  // Blanks around an existing .zunta/ do not hide it, so the first file stays byte for byte.
  // "*.log" has no final line feed and must get one first, or the comment would join it as "*.log#
  // Arquivos de repasse do Zunta" and spoil the pattern. An empty file gets no leading blank line.
  const Case cases[] = {
      {"  .zunta/\t\n", "  .zunta/\t\n"},
      {"*.log", string("*.log\n") + kIgnoreLines},
      {"", kIgnoreLines},
      {std::nullopt, kIgnoreLines},
  };
  for (const auto& c : cases) {
    TempFolder place;
    GitRepository repo(place.path() / "r");
    const auto info = repo.path() / ".git" / "info";
    // Removes what git init put there, so that the case alone decides the starting content.
    std::filesystem::remove_all(info);
    if (c.before) writeText(info / "exclude", *c.before);
    Handoff::ensureIgnored(repo.path().string(), git());
    EXPECT_EQ(readText(info / "exclude"), c.after) << c.before.value_or("(sem arquivo)");
  }
}

// An unpacked archive may bring links inside .git: what they name is never written.
TEST_F(HandoffFiles, ALinkAtTheExcludeFileOrItsFolderIsNotFollowed) {
  const auto outside = folder.mkdir("fora");
  const auto precious = folder.write("fora/precioso.txt", "meu texto\n");
  for (const bool linkedFolder : {false, true}) {
    SCOPED_TRACE(linkedFolder ? "info" : "info/exclude");
    TempFolder place;
    GitRepository repo(place.path() / "r");
    const auto info = repo.path() / ".git" / "info";
    std::filesystem::remove_all(info);
    if (linkedFolder) {
      // Through this link an exclude file would appear as a new file in fora, leaving precioso.txt
      // as it was; the count of entries below catches that.
      std::filesystem::create_directory_symlink(outside, info);
    } else {
      std::filesystem::create_directories(info);
      std::filesystem::create_symlink(precious, info / "exclude");
    }
    Handoff::ensureIgnored(repo.path().string(), git());
    EXPECT_EQ(readText(precious), "meu texto\n");
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(outside), std::filesystem::directory_iterator()),
        1);
  }
  // A repository whose path ends in a blank and a line feed still gets its line.
  GitRepository odd(folder / "r \n");
  // Git ends a printed path with a line feed, so trimming all blanks from its answer would cut
  // this folder's name short.
  Handoff::ensureIgnored(odd.path().string(), git());
  EXPECT_NE(readText(odd.path() / ".git" / "info" / "exclude").find(kIgnoreLines), string::npos);
}

// An agent's own folder goes in the same way, once, beside .zunta/; a line that would make two is
// never written.
TEST_F(HandoffFiles, OtherLinesAreAddedTheSameWay) {
  GitRepository repo(folder / "loja");
  const auto exclude = repo.path() / ".git" / "info" / "exclude";
  const string before = readText(exclude);
  Handoff::ensureIgnored(repo.path().string(), git(), ".letta/", "# Escrito pelo Letta Code no worktree");
  Handoff::ensureIgnored(repo.path().string(), git());
  // The pattern decides whether the line is there, not the comment: .letta/ is present, so the new
  // comment is not written either.
  Handoff::ensureIgnored(repo.path().string(), git(), ".letta/", "# outro comentário");
  // Written as it is, this pattern would become two lines, the second of them a rule that brings b
  // back in.
  Handoff::ensureIgnored(repo.path().string(), git(), "a\n!b", "# linhas");
  EXPECT_EQ(readText(exclude), before + "# Escrito pelo Letta Code no worktree\n.letta/\n" + kIgnoreLines);
}

TEST_F(HandoffFiles, WithoutGitOrARepositoryNothingHappens) {
  const auto plain = folder.mkdir("pasta");
  Handoff::ensureIgnored(plain.string(), git());
  // Without a git driver the call must return quietly, as it does for a folder outside a
  // repository.
  Handoff::ensureIgnored(plain.string(), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_empty(plain));

  // An exclude "file" that cannot be written is left alone.
  GitRepository repo(folder / "r");
  const auto exclude = repo.path() / ".git" / "info" / "exclude";
  std::filesystem::remove(exclude);
  // A folder in the file's place makes opening it for writing fail. The call must not throw, nor
  // leave anything inside.
  std::filesystem::create_directories(exclude);
  Handoff::ensureIgnored(repo.path().string(), git());
  EXPECT_TRUE(std::filesystem::is_directory(exclude));
  EXPECT_TRUE(std::filesystem::is_empty(exclude));
}

TEST_F(HandoffFiles, ConversationAsMarkdown) {
  // Longer than the 200 characters the export keeps of a tool's input; the rest is cut with no
  // mark.
  const string longCommand(300, 'x');
  // Mixes entries to export with ones to skip: the summary, thinking, a tool result, a subagent's
  // message, a slash command, a line that is not JSON and a message that is not an object. The
  // last line is complete JSON but has no line feed after it, so it counts as still being written
  // and is left out.
  transcript(
      "c0ffee",
      R"({"type":"summary","summary":"Loja"})"
      "\n"
      R"({"type":"user","message":{"role":"user","content":"  corrija o login\n"}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"text","text":"Vou olhar."},)"
      R"({"type":"tool_use","name":"Bash","input":{"description":"d","command":"npm test"}}]}})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Read","input":{"file_path":7}},)"
      R"({"type":"tool_use","input":{"limit":3}},{"type":"thinking","thinking":"hmm"}]}})"
      "\n"
      R"({"type":"user","message":{"content":[{"type":"tool_result","content":"ok"}]}})"
      "\n"
      R"({"type":"assistant","isSidechain":true,"message":{"content":"de um subagente"}})"
      "\n"
      R"({"type":"user","message":{"content":"<command-name>/clear</command-name>"}})"
      "\n"
      "não é json\n"
      R"({"type":"assistant","message":"sem objeto"})"
      "\n"
      R"({"type":"assistant","message":{"content":[{"type":"tool_use","name":"Bash","input":{"command":")" +
          longCommand +
          R"("}}]}})"
          "\n"
          R"({"type":"user","message":{"content":[{"type":"text","text":"valeu"}]}})"
          "\n"
          R"({"type":"assistant","message":{"content":"linha ainda sendo escrita"}})");

  // Entries in a row from the same side share one heading, and skipped ones between them do not
  // break the run, so the three tool entries stay under a single "## Claude". Bash shows its
  // command rather than its description, the number 7 is shown as text, and a tool with neither a
  // name nor a known input becomes `ferramenta`.
  EXPECT_EQ(Handoff::claudeTranscriptMarkdown(claude, "c0ffee", "Corrigir login"),
            "# Conversa anterior: Corrigir login\n"
            "\n"
            "Exportada pelo Zunta da sessão do Claude Code c0ffee.\n"
            "\n"
            "## Você\n"
            "corrija o login\n"
            "\n"
            "## Claude\n"
            "Vou olhar.\n"
            "- `Bash`: `npm test`\n"
            "\n"
            "- `Read`: `7`\n"
            "- `ferramenta`\n"
            "\n"
            "- `Bash`: `" +
                string(200, 'x') +
                "`\n"
                "\n"
                "## Você\n"
                "valeu\n");
  // An unknown conversation gives no value at all, not a document with just the title.
  EXPECT_EQ(Handoff::claudeTranscriptMarkdown(claude, "nao-existe", "x"), std::nullopt);
}

TEST(HandoffModes, RawValuesAndLabels) {
  const std::pair<HandoffMode, string> modes[] = {{HandoffMode::summary, "resumo"},
                                                  {HandoffMode::receiverSummary, "resumo-novo"},
                                                  {HandoffMode::transcript, "conversa"},
                                                  {HandoffMode::none, "nenhum"}};
  // Checks both directions, so a mode turned into text and read back is the same mode.
  for (const auto& [mode, raw] : modes) {
    EXPECT_EQ(rawValue(mode), raw);
    EXPECT_EQ(handoffModeFromRaw(raw), mode);
  }
  // Reading is exact: other case, a trailing blank or an underscore for the hyphen gives no mode,
  // and so does empty text, with no default put in its place.
  for (const char* other : {"Resumo", "RESUMO", "resumo ", "", "nada", "resumo_novo"})
    EXPECT_EQ(handoffModeFromRaw(other), std::nullopt) << other;
  EXPECT_EQ(label(HandoffMode::receiverSummary), "Resumo em .md (escrito pelo novo agente)");
  EXPECT_EQ(label(HandoffMode::none), "Só a tarefa");
}

}  // namespace
}  // namespace zunta::session
