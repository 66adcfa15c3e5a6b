// The supervisor's processes and decisions: how the agent is spawned and its end reported, and the
// rules for the start status, the setup script and the resume fallback.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include "config/zunta_config.h"
#include "foundation/environment.h"
#include "foundation/zunta_error.h"
#include "session/agent_process.h"
#include "session/supervisor.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using store::SessionStatus;
using zunta::testing::readText;
using zunta::testing::TempFolder;
using zunta::testing::writeText;

// spawnAndWait returns the exit code as a shell would show it: the agent's own code, or 128 plus
// the signal number when a signal ended it, so KILL (9) gives 137 and TERM (15) gives 143. A
// program that cannot be executed gives 127.
TEST(SupervisorSpawn, ExitCodesAsTheAgentEnded) {
  TempFolder folder;
  struct Case {
    std::string script;
    int code;
  };
  const std::vector<Case> cases{
      {"exit 0", 0},
      {"exit 3", 3},
      {"kill -KILL $$", 137},
      {"kill -TERM $$", 143},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    EXPECT_EQ(Supervisor::spawnAndWait("/bin/sh", {"sh", "-c", c.script}, {}, folder.path().string()),
              c.code);
  }
  // A program the system refuses to run.
  auto broken = folder.write("broken", "#!/nonexistent/interpreter\n");
  // The file has to be executable, so that the refusal comes from its missing interpreter and not
  // from its permissions.
  std::filesystem::permissions(broken, std::filesystem::perms::owner_all);
  EXPECT_EQ(Supervisor::spawnAndWait(broken.string(), {"broken"}, {}, folder.path().string()), 127);
}

// Lets a shell stand in for the agent and write down what it was given: working folder,
// environment, signal state and open descriptors. The test then reads that file.
TEST(SupervisorSpawn, TheAgentGetsExactlyItsEnvironmentFolderSignalsAndNoStrayDescriptor) {
  TempFolder folder;
  auto out = folder / "seen";
  // A descriptor opened without O_CLOEXEC, as a library might.
  int opened = ::open((folder / "stray").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(opened, 0);
  // A fixed number well above the ones a shell opens for itself, so it can be looked for by name
  // in the listing.
  const int stray = 57;
  // A descriptor made by dup2 does not carry close-on-exec, so it would reach the agent unless the
  // spawn closes it.
  ASSERT_EQ(::dup2(opened, stray), stray);
  ::close(opened);
  // The supervisor ignores these; the agent must not.
  auto oldInt = std::signal(SIGINT, SIG_IGN);
  auto oldQuit = std::signal(SIGQUIT, SIG_IGN);
  // HOME is not in the environment passed below, so "unset" shows that nothing leaks in from the
  // test's own. PATH is passed because grep and ls have to be found.
  const std::string script =
      "{ pwd; echo \"$ZUNTA_X|${HOME-unset}\"; grep -E '^Sig(Ign|Blk)' /proc/self/status; ls /proc/self/fd; "
      "} > \"$OUT\"";
  int code = Supervisor::spawnAndWait("/bin/sh", {"agent-name", "-c", script},
                                      {{"ZUNTA_X", "a b"}, {"OUT", out.string()}, {"PATH", "/usr/bin:/bin"}},
                                      folder.path().string());
  // Restored before the first assertion on the result, since a failed ASSERT leaves the test at
  // once and would keep both signals ignored for the tests after it.
  std::signal(SIGINT, oldInt);
  std::signal(SIGQUIT, oldQuit);
  ::close(stray);
  ASSERT_EQ(code, 0);
  std::string seen = readText(out);
  // The temporary folder may be reached through a symbolic link, so its resolved path is what pwd
  // is compared with.
  EXPECT_EQ(seen.substr(0, seen.find('\n')), std::filesystem::canonical(folder.path()).string());
  EXPECT_NE(seen.find("a b|unset\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("SigBlk:\t0000000000000000"), std::string::npos) << seen;
  auto ignored = seen.find("SigIgn:\t");
  ASSERT_NE(ignored, std::string::npos) << seen;
  // "SigIgn:" and its tab are 8 characters, and the mask after them is 16 hexadecimal digits.
  const unsigned long long mask = std::stoull(seen.substr(ignored + 8, 16), nullptr, 16);
  // Signal n is bit n-1 of the mask: SIGINT (2) is 0x2 and SIGQUIT (3) is 0x4, so 0x6 is tested.
  // Other ignored signals are left out of the check.
  EXPECT_EQ(mask & ((1ull << (SIGINT - 1)) | (1ull << (SIGQUIT - 1))), 0u) << seen;
  // ls writes one name per line into a file. The newlines on both sides keep a longer number that
  // contains 57 from matching.
  EXPECT_EQ(seen.find("\n" + std::to_string(stray) + "\n"), std::string::npos) << seen;
}

TEST(SupervisorSpawn, SetupScriptRunsThroughTheUsersShell) {
  TempFolder folder;
  zunta::testing::ScopedEnv env;
  env.set("SHELL", "/bin/sh");
  // "made" is written only if PWD agrees with the real working folder, so the file proves both;
  // the 7 shows that the script's own exit code comes back.
  EXPECT_EQ(
      Supervisor::runShell(zunta::testing::host(), "test \"$(pwd)\" = \"$PWD\" && echo ok > made; exit 7",
                           folder.path().string()),
      7);
  EXPECT_EQ(readText(folder / "made"), "ok\n");
  // A shell that does not exist gives 127, the same code as an agent that cannot be executed, and
  // no exception.
  env.set("SHELL", (folder / "no-such-shell").string());
  EXPECT_EQ(Supervisor::runShell(zunta::testing::host(), "true", folder.path().string()), 127);
}

// Only what the rules below look at is filled in; the other fields keep their defaults. An empty
// prompt and a missing one are both passed by the cases, and both mean there is no task.
store::Session session(bool usesWorktree, std::optional<std::string> prompt) {
  store::Session s;
  s.id = "0f8fad5b-d9cb-469f-a165-70867728950e";
  s.usesWorktree = usesWorktree;
  s.prompt = std::move(prompt);
  return s;
}

// An agent starts as working when it has something to do at once: a task, a handoff or a place in
// a team. It starts as idle when it waits for the user, which includes a resume or a fork of a
// session that has a prompt, because that prompt belongs to the earlier conversation.
TEST(SupervisorRules, StartStatus) {
  LaunchPlan byArgs;
  LaunchPlan byKeys;
  byKeys.pendingKeys = "tarefa";
  const std::optional<std::string> none;
  store::Session member = session(true, std::nullopt);
  // Being in a team is what makes this session working, as it has no prompt.
  member.teamId = "t-1";
  struct Case {
    const char* what;
    SessionStatus expected;
    // Computed while the table is being built; the loop below only compares.
    SessionStatus actual;
  };
  const std::vector<Case> cases{
      {"fresh, task by arguments", SessionStatus::working,
       Supervisor::startStatus(session(true, "tarefa"), byArgs, false, none, none)},
      {"fresh, task by keys", SessionStatus::working,
       Supervisor::startStatus(session(true, "tarefa"), byKeys, false, none, none)},
      {"fresh without task", SessionStatus::idle,
       Supervisor::startStatus(session(true, ""), byArgs, false, none, none)},
      {"team member without task", SessionStatus::working,
       Supervisor::startStatus(member, byArgs, false, none, none)},
      {"resume", SessionStatus::idle,
       Supervisor::startStatus(session(true, "tarefa"), byArgs, true, none, none)},
      {"fork", SessionStatus::idle,
       Supervisor::startStatus(session(true, "tarefa"), byArgs, false, std::string("c-1"), none)},
      {"handoff", SessionStatus::working,
       Supervisor::startStatus(session(true, std::nullopt), byArgs, false, none, std::string("continue"))},
      {"new conversation without the task", SessionStatus::idle,
       Supervisor::startStatus(session(true, "tarefa"), byArgs, false, none, none, true)},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected) << c.what;
}

// What tells that the agent got to its task: a turn its hooks or its screen reported, or a message.
TEST(SupervisorRules, AnAgentTookATurnWhenItsHooksItsScreenOrAMessageSaySo) {
  auto event = [](const std::string& kind, std::optional<SessionStatus> status) {
    return store::SessionEvent::create("s", kind, status, std::nullopt, {});
  };
  // Carries working, yet it reports the launch and not a turn, so it must not count.
  const auto started = event("agent-start", SessionStatus::working);
  // A question seen on the screen before any work, such as one about trusting the folder, is not a
  // turn either.
  const auto asked = event("watch", SessionStatus::waiting);
  const auto ended = event("exit", SessionStatus::error);
  EXPECT_FALSE(Supervisor::agentTookATurn({}));
  EXPECT_FALSE(Supervisor::agentTookATurn({started, asked, ended})) << "it ended at its trust question";
  // The kind is compared whole: "hook:start" is not "hook".
  EXPECT_FALSE(Supervisor::agentTookATurn({event("hook:start", std::nullopt)}));
  // Each of the five is placed between a start and an error exit, so one turn anywhere in the list
  // is enough, whatever comes after it.
  for (const auto& turn : {event("hook", SessionStatus::working), event("hook", SessionStatus::review),
                           event("watch", SessionStatus::working), event("watch", SessionStatus::idle),
                           event("message", std::nullopt)})
    EXPECT_TRUE(Supervisor::agentTookATurn({started, turn, ended})) << turn.kind;
}

TEST(SupervisorRules, SetupScriptOnlyOnceAndOnlyInAWorktreeOfItsOwn) {
  store::Project project;
  project.setupScript = "npm install";
  store::Project empty;
  empty.setupScript = "";
  // The script failed with code 1 here, and still it is not run again: the presence of a setup
  // event decides, not its outcome.
  auto setupEvent =
      store::SessionEvent::create("s", "setup", std::nullopt, std::string("saiu com código 1"), {});
  auto otherEvent = store::SessionEvent::create("s", "start", SessionStatus::starting, std::nullopt, {});
  // The session has its own worktree, the project has a script and no setup event exists. Each
  // case below breaks one of the conditions and gets nothing.
  EXPECT_EQ(Supervisor::setupScriptToRun(session(true, "t"), project, {otherEvent}, false), "npm install");
  EXPECT_EQ(Supervisor::setupScriptToRun(session(true, "t"), project, {otherEvent, setupEvent}, false),
            std::nullopt);
  // The last argument set to true holds the script back even though no setup event exists.
  EXPECT_EQ(Supervisor::setupScriptToRun(session(true, "t"), project, {}, true), std::nullopt);
  EXPECT_EQ(Supervisor::setupScriptToRun(session(false, "t"), project, {}, false), std::nullopt);
  EXPECT_EQ(Supervisor::setupScriptToRun(session(true, "t"), empty, {}, false), std::nullopt);
  EXPECT_EQ(Supervisor::setupScriptToRun(session(true, "t"), std::nullopt, {}, false), std::nullopt);
}

TEST(SupervisorRules, ResumeMissingLooksAtTheLastFiveNonEmptyLines) {
  const std::string pattern = "No conversation found with session ID";
  const std::string missing = "No conversation found with session ID: abc";
  EXPECT_TRUE(Supervisor::showsResumeMissing("banner\n" + missing + "\n\n\n$ \n", pattern));
  // Blank lines do not count: the message, 1, 2, 3 and 4 are the last five, so it is just inside.
  EXPECT_TRUE(Supervisor::showsResumeMissing(missing + "\n1\n2\n\n3\n4\n\n", pattern));
  // One more line makes six, and the message falls out of the window. This keeps old text further
  // up the screen from being taken for the outcome of this resume.
  EXPECT_FALSE(Supervisor::showsResumeMissing(missing + "\n1\n2\n3\n4\n5\n", pattern));
  EXPECT_FALSE(Supervisor::showsResumeMissing("all good\n", pattern));
  // The pattern is a regular expression. One that does not compile counts as no match and does not
  // throw.
  EXPECT_FALSE(Supervisor::showsResumeMissing(missing, "(unclosed"));
}

// What the real Copilot CLI prints when asked to resume a conversation it never stored (one stopped
// before its first turn): the error, then five lines of help, so the catalog's pattern knows the help too.
TEST(SupervisorRules, CopilotsUnknownConversationIsAResumeMissing) {
  const config::ZuntaConfig catalog = config::ZuntaConfig::load(config::UserTexts{});
  // Taken from the catalog and not copied here, so a change to the catalog's pattern is tested
  // against the real output.
  const std::string pattern = catalog.agent("copilot").resumeMissing.value_or("");
  const std::string screen =
      "Error: No session, task, or name matched '0b5d7f3e-1111-4222-8333-444455556666'.\n"
      "To resume by session or task ID:  copilot --resume=<id>\n"
      "To resume by name:                copilot --resume=<name>\n"
      "To name a new session:            copilot --name=<name>\n"
      "To pick from existing sessions:   copilot --resume\n"
      "To start a new session with ID:   copilot --session-id=<valid-uuid>\n\n\n";
  // The screen has six non-empty lines, so the error line is already outside the last five and the
  // match has to come from the help text.
  EXPECT_TRUE(Supervisor::showsResumeMissing(screen, pattern));
  // Cut down to the error line alone, as when the help has not been printed yet; it has to match
  // by itself.
  EXPECT_TRUE(Supervisor::showsResumeMissing(screen.substr(0, screen.find("\nTo resume by")), pattern));
  EXPECT_FALSE(Supervisor::showsResumeMissing("Error: Authentication failed\n", pattern));
}

TEST(SupervisorRules, PromptFileIsReadAndRemovedOnlyFromTheRunFolder) {
  TempFolder folder;
  auto run = folder.mkdir("run");
  auto file = folder.write("run/s-1.prompt", "linha 1\nlinha 2");
  EXPECT_EQ(takePromptFile(file.string(), run), "linha 1\nlinha 2");
  EXPECT_FALSE(std::filesystem::exists(file));
  // The first call removed the file, so a prompt can be taken only once.
  EXPECT_THROW(takePromptFile(file.string(), run), foundation::ZuntaError);

  auto outside = folder.write("elsewhere.prompt", "segredo");
  // Refused before anything is deleted: the file has to be still there afterwards.
  EXPECT_THROW(takePromptFile(outside.string(), run), foundation::ZuntaError);
  EXPECT_TRUE(std::filesystem::exists(outside));
  // This path begins with the run folder but leads out of it, so comparing the beginning of the
  // text would not be enough.
  EXPECT_THROW(takePromptFile((run / ".." / "elsewhere.prompt").string(), run), foundation::ZuntaError);
  EXPECT_TRUE(std::filesystem::exists(outside));
}

}  // namespace
}  // namespace zunta::session
