/*
 * Tests where titles come from: the agent's JSONL transcript, and a program run to generate one.
 * The transcript tests write files under a temporary CLAUDE_CONFIG_DIR and look them up by
 * conversation id. The others write small shell scripts and check what a run passes in, what it
 * keeps of the output and how it ends a child that takes too long. Generation joins the two halves
 * of the job, filling in the agent's argument template, running it and accepting or refusing the
 * last line of the answer.
 */
#include "session/title_sources.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "support/support.h"

namespace zunta::session {
namespace {

using std::string;
using zunta::testing::ScopedEnv;
using zunta::testing::TempFolder;

class TitleSources : public ::testing::Test {
 protected:
  // Generation also looks at this process's environment, so a value inherited from the shell would
  // change the results.
  void SetUp() override { env.unset("ZUNTA_AI_TITLES"); }
  void transcript(const string& id, const string& lines) {
    folder.write("claude/projects/-repo/" + id + ".jsonl", lines);
  }
  string script(const string& name, const string& body) {
    auto path = folder / name;
    zunta::testing::writeText(path, "#!/bin/sh\n" + body, true);
    return path.string();
  }

  TempFolder folder;
  ScopedEnv env;
  // Initialised from folder, which therefore has to be declared before it.
  const foundation::Environment claude{{"CLAUDE_CONFIG_DIR", (folder / "claude").string()}};
};

// The last usable custom title wins over an AI title, wherever that stands. The line with 5000 x's
// comes later but is passed over, and the final line contains the text of a title record without
// being JSON, which must not end the search with an error.
TEST_F(TitleSources, AgentTitleFromTheTranscript) {
  const string longLine = R"({"type":"custom-title","customTitle":")" + string(5000, 'x') + "\"}\n";
  transcript("a1", R"({"type":"custom-title","customTitle":"Primeiro nome"})"
                   "\n"
                   R"({"type":"ai-title","aiTitle":"Título da IA"})"
                   "\n"
                   R"({"type":"custom-title","customTitle":"  \"Nome dado\". "})"
                   "\n" +
                       longLine + "não é json -title\"\n");
  EXPECT_EQ(SessionTitles::claudeTitle(claude, "a1"), "Nome dado");

  transcript("a2", R"({"type":"ai-title","aiTitle":"Primeira ideia"})"
                   "\n"
                   R"({"type":"ai-title","aiTitle":"Ajustar cache"})"
                   "\n");
  // Without a custom title the latest AI title counts.
  EXPECT_EQ(SessionTitles::claudeTitle(claude, "a2"), "Ajustar cache");

  // A custom title that is no title does not fall back to the AI title.
  transcript("a3", R"({"type":"ai-title","aiTitle":"Ajustar cache"})"
                   "\n"
                   R"({"type":"custom-title","customTitle":"..."})"
                   "\n");
  EXPECT_EQ(SessionTitles::claudeTitle(claude, "a3"), std::nullopt);
  EXPECT_EQ(SessionTitles::claudeTitle(claude, "ausente"), std::nullopt);
  EXPECT_EQ(SessionTitles::claudeTitle(claude, "../a1"), std::nullopt);
}

// Commands, meta and side-chain records and the "Caveat:" text are skipped. Records are recognised
// by their exact compact spelling, so the line with a blank after "type": does not count. In a
// list of parts the first text is taken and trimmed; the image before it is ignored.
TEST_F(TitleSources, FirstRealUserMessage) {
  transcript(
      "u1",
      R"({"type":"user","message":{"content":"<command-name>/clear</command-name>"}})"
      "\n"
      R"({"type":"user","isMeta":true,"message":{"content":"meta"}})"
      "\n"
      R"({"type":"user","isSidechain":true,"message":{"content":"lateral"}})"
      "\n"
      R"({"type":"user","message":{"content":"Caveat: gerado"}})"
      "\n"
      R"({"type": "user","message":{"content":"com espaços não conta"}})"
      "\n"
      R"({"type":"user","message":{"content":[{"type":"image"},{"type":"text","text":"  Corrigir o login  "}]}})"
      "\n"
      R"({"type":"user","message":{"content":"depois"}})"
      "\n");
  EXPECT_EQ(SessionTitles::firstUserMessage(claude, "u1"), "Corrigir o login");
  // A text that is not a string gives no message instead of an error.
  transcript("u2", R"({"type":"user","message":{"content":[{"type":"text","text":7}]}})"
                   "\n");
  EXPECT_EQ(SessionTitles::firstUserMessage(claude, "u2"), std::nullopt);
}

TEST_F(TitleSources, RunTakesStandardOutputOfASuccessfulRun) {
  auto printer =
      script("printer",
             "echo \"sid=${ZUNTA_SESSION_ID:-none} cwd=$(pwd) arg=$1 home=$HOME outer=$ZUNTA_TITLE_OUTER\"\n"
             "echo erro >&2\n");
  // The given variables over this process's own: the agent keeps the rest of its environment.
  env.set("ZUNTA_TITLE_OUTER", "fora").set("ZUNTA_SESSION_ID", "de-fora");
  auto out = SessionTitles::run(zunta::testing::host(), printer, {"um"},
                                {{"ZUNTA_SESSION_ID", "abc"}, {"HOME", "/x"}});
  ASSERT_TRUE(out);
  EXPECT_NE(out->find("home=/x outer=fora"), string::npos) << *out;
  // The session id is set both in this process and in the given variables, yet the child sees
  // neither: run takes it out, so the title program does not appear to belong to the session.
  EXPECT_NE(out->find("sid=none"), string::npos);
  EXPECT_NE(out->find("arg=um"), string::npos);
  EXPECT_EQ(out->find("erro"), string::npos);

  // A failing exit status discards the output, even if it looks like a title.
  EXPECT_EQ(SessionTitles::run(zunta::testing::host(), script("failing", "echo Um titulo\nexit 3\n"), {}, {}),
            std::nullopt);
  EXPECT_EQ(SessionTitles::run(zunta::testing::host(), (folder / "missing").string(), {}, {}), std::nullopt);
}

TEST_F(TitleSources, RunPastItsDeadlineGivesNothingAndEndsTheChild) {
  auto pidFile = folder / "pid";
  // Ignores SIGTERM, so only the SIGKILL after the grace ends it.
  env.set("PID_FILE", pidFile.string());  // the folder's name holds a quote: no path inside the script
  auto stubborn = script("stubborn", "trap '' TERM\necho $$ > \"$PID_FILE\"\necho Um titulo\nsleep 5\n");
  // The script gets 1500 ms, then 200 ms of grace after SIGTERM, well short of its 5 s sleep. The
  // line it printed before the deadline is thrown away.
  auto out = SessionTitles::run(zunta::testing::host(), stubborn, {}, {},
                                {std::chrono::milliseconds(1500), std::chrono::milliseconds(200)});
  EXPECT_EQ(out, std::nullopt);
  // The run has killed and reaped its child by the time it answers.
  const std::string written = testing::readText(pidFile);
  ASSERT_FALSE(written.empty()) << "the script never started";
  const pid_t child = std::stoi(written);
  // Signal 0 delivers nothing and only looks the process up. A killed child that had not been
  // reaped would still be found, so ESRCH proves both steps. errno has to be read before another
  // call can change it.
  EXPECT_EQ(::kill(child, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(TitleSources, GenerateTakesTheLastLineOfTheAnswer) {
  // The agent's cmd is split at blanks, so its program lives in a folder without one.
  string plain = (std::filesystem::temp_directory_path() / "zunta-titles-XXXXXX").string();
  ASSERT_NE(mkdtemp(plain.data()), nullptr);
  // copy_file keeps the script executable and fails if the target exists, so each script name can
  // be copied only once.
  auto inPlain = [&](const string& name) {
    std::filesystem::copy_file(folder / name, std::filesystem::path(plain) / name);
    return plain + "/" + name;
  };
  config::AgentDefinition agent;
  agent.id = "fake";
  agent.name = "Fake";
  // The answer has a line of chatter, blank lines and a title with surrounding blanks and a full
  // stop. The script then saves its arguments one per line, which lets the test check their order.
  script("titler", "printf 'pensando...\\n\\n  Ajustar cache de sessão.  \\n\\n'\nprintf '%s\\n' \"$@\" > '" +
                       plain + "/args'\n");
  agent.cmd = inPlain("titler");
  agent.title = {"-p", "--model", "{model}", "{prompt}"};
  EXPECT_EQ(SessionTitles::generate(zunta::testing::host(), "corrigir o cache", agent, std::nullopt, {}),
            "Ajustar cache de sessão");
  const string args = zunta::testing::readText(std::filesystem::path(plain) / "args");
  // No model was given, so "--model" and its placeholder are gone and the instruction follows "-p"
  // directly.
  EXPECT_TRUE(args.starts_with("-p\nVocê dá nome")) << args;
  EXPECT_NE(args.find("Tarefa:\n\ncorrigir o cache"), string::npos);

  // Only the last line is judged: the good title above the refusal is not used instead.
  script("refuser", "echo 'Ajustar cache'\necho 'Sorry, I cannot'\n");
  agent.cmd = inPlain("refuser");
  EXPECT_EQ(SessionTitles::generate(zunta::testing::host(), "x", agent, "m", {}), std::nullopt);

  env.set("ZUNTA_AI_TITLES", "off");
  // Goes back to the script that gave a title before, so only the switch can explain the nullopt.
  agent.cmd = plain + "/titler";
  EXPECT_EQ(SessionTitles::generate(zunta::testing::host(), "x", agent, "m", {}), std::nullopt);
  env.unset("ZUNTA_AI_TITLES");
  // An agent without a title template cannot generate, even with a working program and the switch
  // on.
  agent.title.clear();
  EXPECT_EQ(SessionTitles::generate(zunta::testing::host(), "x", agent, "m", {}), std::nullopt);
  std::filesystem::remove_all(plain);
}

}  // namespace
}  // namespace zunta::session
