/*
 * Runs the session title refresh against a fake agent, a shell script that prints a canned answer
 * from a file and normally logs its calls and arguments. Each test creates a session that is not
 * started, often writes a transcript for its conversation, and triggers the refresh directly,
 * through the turn-end hook or on a title thread. It then reads the session back from the store,
 * and some tests follow the title on into the git branch. A transcript belongs to a session
 * through its native conversation id, so a test has to set that id or pass it in the hook's
 * payload.
 */
#include "session/title_refresh.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/secret_store.h"
#include "foundation/text.h"
#include "session/branch_rename.h"
#include "session/hook_handler.h"
#include "session/session_fixture.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/status_machine.h"
#include "session/title_rules.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using nlohmann::json;
using std::string;

class TitleRefreshTest : public testing::SessionFixture {
 protected:
  // The base fixture goes first because root, env and paths are used right after it.
  // ZUNTA_AI_TITLES is unset so that a value in the developer's shell cannot switch generation
  // off.
  void SetUp() override {
    SessionFixture::SetUp();
    env->set("CLAUDE_CONFIG_DIR", (root / "claude").string()).unset("ZUNTA_AI_TITLES");
    // The agent's cmd is split at blanks: its program lives in a folder without one.
    plain = (std::filesystem::temp_directory_path() / "zunta-titler-XXXXXX").string();
    // mkdtemp replaces the X's in place, so plain holds the real folder name only from here on,
    // and every path built from it has to come later.
    ASSERT_NE(mkdtemp(plain.data()), nullptr);
    // Calls are logged apart from the arguments because the prompt contains line breaks: one run
    // adds one line to calls but several to args.
    zunta::testing::writeText(plain + "/titler",
                              "#!/bin/sh\necho call >> " + plain + "/calls\necho \"$*\" >> " + plain +
                                  "/args\ncat " + plain + "/answer\n",
                              true);
    answer("Ajustar cache de sessão");
    zunta::testing::writeText(paths.configDir / "agents.toml",
                              "[agents.titler]\nname = \"Titler\"\ncmd = \"" + plain +
                                  "/titler\"\nstatus = \"none\"\nversion = []\n"
                                  "title = [\"-m\", \"{model}\", \"{prompt}\"]\n");
    // Stays last: the titler agent has to be in agents.toml, and the environment set, before the
    // services are wired again.
    rewire();
  }
  void TearDown() override {
    // plain lies in the system's temporary folder, not under root, so it is removed here.
    std::filesystem::remove_all(plain);
    SessionFixture::TearDown();
  }
  void answer(const string& text) { zunta::testing::writeText(plain + "/answer", text + "\n"); }
  // Before the first run there is no calls file; the tests count on that reading as 0.
  int calls() {
    return static_cast<int>(foundation::splitLines(zunta::testing::readText(plain + "/calls")).size());
  }
  // A session without a prompt gets a placeholder name, one with a prompt is named after its task.
  // With startNow off no agent runs, so the titler's log holds title calls alone.
  store::Session make(const string& folder, std::optional<string> prompt, bool worktree) {
    auto r = request(project(folder), std::move(prompt));
    r.agent = "titler";
    r.startNow = false;
    r.useWorktree = worktree;
    return lifecycle().create(r);
  }
  // The folder "-p" does not correspond to the project's path, so a transcript is found by its
  // conversation id alone.
  void transcript(const string& id, const string& lines) {
    zunta::testing::writeText(root / "claude" / "projects" / "-p" / (id + ".jsonl"), lines);
  }
  // Returns the new title, or nullopt when the name stays as it is. The environment is given as an
  // empty map; left unset, it would be worked out from the agent's definition, which the secrets
  // test relies on.
  std::optional<string> refresh(const string& id, bool mayGenerate = true, bool allowGenerate = true) {
    TitleRefresh options;
    options.mayGenerate = mayGenerate;
    options.allowGenerate = allowGenerate;
    options.env = std::map<string, string>{};
    return refreshTitle(*service, id, options);
  }

  string plain;
  foundation::InMemorySecretStore secrets;  // outlives the services that hold it
};

TEST_F(TitleRefreshTest, APlaceholderTakesItsTaskFromTheTranscript) {
  auto session = make(makeFolder("geral"), std::nullopt, false);
  ASSERT_TRUE(SessionTitles::isPlaceholder(session.name)) << session.name;
  status().setNativeId(session.id, "conv-1");
  transcript("conv-1", R"({"type":"user","message":{"content":"melhorar o cache"}})"
                       "\n");
  // Short paths (hooks, the watcher) never run the title program.
  EXPECT_EQ(refresh(session.id, false, false), std::nullopt);
  EXPECT_EQ(calls(), 0);
  // For a placeholder mayGenerate is enough: allowGenerate is still false and the title program
  // runs.
  EXPECT_EQ(refresh(session.id, true, false), "Ajustar cache de sessão");
  EXPECT_EQ(reload(session.id).name, "Ajustar cache de sessão");
  EXPECT_NE(zunta::testing::readText(plain + "/args").find("melhorar o cache"), string::npos);
  // The same title again writes nothing.
  const auto before = reload(session.id);
  EXPECT_EQ(refresh(session.id), std::nullopt);
  EXPECT_EQ(reload(session.id), before);
}

// Both cases share one call log, so the single call expected at the end belongs to the
// placeholder, and the session named after its prompt caused none.
TEST_F(TitleRefreshTest, AHookTurnEndTitlesAPlaceholderAndNothingElse) {
  const struct {
    std::optional<string> prompt;
    bool titled;
  } cases[] = {{std::nullopt, true}, {"corrigir login", false}};
  for (const auto& c : cases) {
    auto session = make(makeFolder("geral"), c.prompt, false);
    status().transition(session.id, store::SessionStatus::working, store::EventKind::start, std::nullopt,
                        std::nullopt);
    const string conversation = "conv-" + session.id;
    transcript(conversation, R"({"type":"user","message":{"content":"melhorar o cache"}})"
                             "\n");
    // Nothing has set the native id before this: the hook's payload brings the conversation id
    // that leads to the transcript.
    HookHandler::handle("turn-end", session.id, json{{"session_id", conversation}}.dump(), *service);
    EXPECT_EQ(reload(session.id).name, c.titled ? "Ajustar cache de sessão" : session.name);
  }
  EXPECT_EQ(calls(), 1);
}

TEST_F(TitleRefreshTest, TheAgentsOwnTitleWinsButNeverOverAUsersName) {
  auto session = make(makeFolder("geral"), "corrigir login", false);
  status().setNativeId(session.id, "conv-2");
  transcript("conv-2", R"({"type":"custom-title","customTitle":"Nome do agente"})"
                       "\n");
  // Changes the name but leaves customName alone. The name no longer matches the task, yet it does
  // not count as the user's own either.
  lifecycle().update(session.id, [](store::Session& s) { s.name = "Escolhido à mão"; });
  // Not automatic any more: no generation, but the agent's title still applies.
  EXPECT_EQ(refresh(session.id, false, false), "Nome do agente");
  EXPECT_EQ(calls(), 0);

  // With customName set even the agent's title is refused. "Meu nome" differs from "Nome do
  // agente", so the nullopt below cannot come from an unchanged title.
  lifecycle().update(session.id, [](store::Session& s) {
    s.name = "Meu nome";
    s.customName = true;
  });
  EXPECT_EQ(refresh(session.id), std::nullopt);
  EXPECT_EQ(reload(session.id).name, "Meu nome");
}

// The title runs with the agent's environment as its pane would have it, its secrets read from the
// services' host: here a store of the test's own, never the system's.
TEST_F(TitleRefreshTest, TheTitleGetsTheAgentsSecretsFromTheHost) {
  secrets.write("segredo", "zunta", "titler");
  host = foundation::Host(zunta::testing::host().tools(), foundation::processEnvironment, secrets);
  // Replaces the script from SetUp with one that saves TITLE_KEY. printf '%s' adds no line break,
  // so the file can be compared with the secret exactly.
  zunta::testing::writeText(
      plain + "/titler",
      "#!/bin/sh\nprintf '%s' \"$TITLE_KEY\" > " + plain + "/key\ncat " + plain + "/answer\n", true);
  zunta::testing::writeText(paths.configDir / "agents.toml",
                            "[agents.titler]\nname = \"Titler\"\ncmd = \"" + plain +
                                "/titler\"\nstatus = \"none\"\nversion = []\n"
                                "title = [\"-m\", \"{model}\", \"{prompt}\"]\n"
                                "env = { TITLE_KEY = \"keychain:zunta/titler\" }\n");
  rewire();
  auto session = make(makeFolder("geral"), "corrigir login", false);
  // Built by hand instead of through refresh(), because env must stay unset for the agent's own
  // env table to be resolved.
  TitleRefresh options;
  options.mayGenerate = true;
  options.allowGenerate = true;
  EXPECT_EQ(refreshTitle(*service, session.id, options), "Ajustar cache de sessão");
  EXPECT_EQ(zunta::testing::readText(plain + "/key"), "segredo");
}

TEST_F(TitleRefreshTest, GenerationNeedsAnAutomaticNameAndTheSwitchOn) {
  auto session = make(makeFolder("geral"), "corrigir login", false);
  env->set("ZUNTA_AI_TITLES", "off");
  EXPECT_EQ(refresh(session.id), std::nullopt);
  env->unset("ZUNTA_AI_TITLES");
  lifecycle().update(session.id, [](store::Session& s) { s.name = "Outro nome"; });
  EXPECT_EQ(refresh(session.id), std::nullopt);
  EXPECT_EQ(calls(), 0);
  // Whether a name is automatic is judged by comparing it with the task, not by a stored mark:
  // putting the old text back makes generation possible again.
  lifecycle().update(session.id,
                     [](store::Session& s) { s.name = "corrigir login"; });  // the task's first 60
  EXPECT_EQ(refresh(session.id), "Ajustar cache de sessão");
}

TEST_F(TitleRefreshTest, TheAutomaticBranchFollowsTheTitle) {
  const string repo = makeRepository("loja");
  auto session = make(repo, "corrigir login", true);
  const string suffix = "-" + session.id.substr(0, 4);
  // The branch is a slug of the name plus the first four characters of the session id. The new
  // title "Ajustar cache de sessão" becomes "ajustar-cache-sessao": the accent goes and so does
  // the short word "de".
  ASSERT_EQ(session.branch, "zunta/corrigir-login" + suffix);
  EXPECT_EQ(refresh(session.id), "Ajustar cache de sessão");
  auto after = reload(session.id);
  EXPECT_EQ(after.branch, "zunta/ajustar-cache-sessao" + suffix);
  // Asks git as well as the store, since both must have the new name. A list without a match still
  // succeeds with empty output, so the text is checked.
  auto renamed = foundation::Shell::run(zunta::testing::host(), "/usr/bin/git",
                                        {"-C", repo, "branch", "--list", *after.branch});
  EXPECT_NE(renamed.out.find(*after.branch), string::npos);
  int found = 0;
  for (const auto& e : events(session.id))
    if (e.kind == "branch-renamed") {
      ++found;
      EXPECT_EQ(e.detail, "zunta/corrigir-login" + suffix + " → zunta/ajustar-cache-sessao" + suffix);
    }
  EXPECT_EQ(found, 1);
}

// In each case the session takes its new title while the branch stays and no rename event is
// written.
TEST_F(TitleRefreshTest, BranchesThatMustStayStay) {
  const string repo = makeRepository("loja");
  struct Case {
    string name;
    std::function<void(const store::Session&)> prepare;
  };
  const std::vector<Case> cases = {
      {"renamed by the user",
       [&](const store::Session& s) {
         git(s.worktreePath, {"branch", "-m", *s.branch, "minha-branch"});
         lifecycle().update(s.id, [](store::Session& row) { row.branch = "minha-branch"; });
       }},
      {"new name taken",
       [&](const store::Session& s) {
         // Takes the very name the title would lead to, so the rename has no free target.
         git(repo, {"branch", "zunta/ajustar-cache-sessao-" + s.id.substr(0, 4)});
       }},
      {"pushed",
       [&](const store::Session& s) {
         const string remote = makeFolder("remote-" + s.id.substr(0, 4));
         git(remote, {"init", "-q", "--bare"});
         git(s.worktreePath, {"remote", "add", "origin-" + s.id.substr(0, 4), remote});
         git(s.worktreePath, {"push", "-q", "-u", "origin-" + s.id.substr(0, 4), *s.branch});
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = make(repo, "corrigir login", true);
    c.prepare(reload(session.id));
    // Read after prepare, because the first case changes the branch itself.
    const auto branch = reload(session.id).branch;
    EXPECT_EQ(refresh(session.id), "Ajustar cache de sessão");
    EXPECT_EQ(reload(session.id).branch, branch);
    EXPECT_EQ(countEvents(session.id, "branch-renamed"), 0);
  }
  // Without its own worktree a session keeps its branch.
  auto shared = make(repo, "corrigir login", false);
  const auto branch = shared.branch;
  // Called directly, so that nothing but the missing worktree can hold the rename back.
  renameAutoBranch(*service, shared.id, "Ajustar cache de sessão");
  EXPECT_EQ(reload(shared.id).branch, branch);
}

}  // namespace
}  // namespace zunta::session

namespace zunta::session {
namespace {

// Both starts share one flag, and the single logged call shows that the second did not run the
// program again.
TEST_F(TitleRefreshTest, TitleThreadsRunApartAndOneAtATime) {
  auto session = make(makeFolder("geral"), "corrigir login", false);
  auto inFlight = std::make_shared<std::atomic<bool>>(false);
  TitleRefresh options;
  options.allowGenerate = true;
  options.env = std::map<std::string, std::string>{};
  startTitleThread(*service, session.id, options, std::chrono::milliseconds{0}, inFlight);
  startTitleThread(*service, session.id, options, std::chrono::milliseconds{0}, inFlight);
  // Waits for the flag as well as the name, since the thread may still be at work after saving the
  // title and the fixture must not be torn down under it.
  zunta::testing::eventually(
      [&] { return reload(session.id).name == "Ajustar cache de sessão" && !*inFlight; });
  EXPECT_EQ(reload(session.id).name, "Ajustar cache de sessão");
  EXPECT_FALSE(*inFlight);
  EXPECT_EQ(calls(), 1);
}

}  // namespace
}  // namespace zunta::session
