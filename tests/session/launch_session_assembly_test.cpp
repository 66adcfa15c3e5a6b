/*
 * Drives assembleSessionLaunch from a session record to the finished SessionLaunch: the plan, the
 * agent, the conversation id assigned in advance and the mark for a resume that became a fresh
 * start. The fixture opens a store with two projects in a temporary folder, loads MCP servers from
 * TOML text and joins them in a LaunchContext with a contributor that can add servers and rewrite
 * prompts. Tests change the fixture's configuration, contributor or environment between launches,
 * so the order of steps inside a test matters. The last test takes the route through the service
 * instead, with a session created by the lifecycle.
 */
#include <gtest/gtest.h>

#include "foundation/config_error.h"
#include "foundation/hook_presets.h"
#include "session/session_fixture.h"
#include "session/session_launch.h"
#include "session/session_lifecycle.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using foundation::SecretValue;
using Args = std::vector<std::string>;

// One server per selection rule: docs is unrestricted, alpha belongs to the project web, and
// only-codex to one agent. docs stands before alpha on purpose of order: the results must list
// alpha first.
constexpr const char* kMcpToml = R"(
[mcp.docs]
command = "npx"
args = ["-y", "docs-mcp"]
env = { API_TOKEN = "keychain:zunta/docs" }

[mcp.alpha]
command = "alpha"
projects = ["web"]

[mcp.only-codex]
url = "https://mcp.example/x"
agents = ["codex"]
)";

// Adds what it is given to every launch that has a `tag`, and records what the assembly asked.
class RecordingContributor : public LaunchContributor {
 public:
  // Without a tag the contributor is neutral: it offers no servers and returns the prompt
  // untouched. Setting it switches both on.
  std::optional<std::string> tag;
  std::vector<config::McpServer> servers;
  std::vector<std::string> asked;  // "<id> fresh" or "<id> again", one per prompt asked for
  std::vector<config::McpServer> mcpServers(const store::Session& s, const LaunchContext& context) override {
    // Recorded before the tag is looked at, so a test can also see that the assembly asked when
    // nothing was contributed. The entry includes zuntaPath to show that the context arrives.
    asked.push_back(s.id + " servers " + context.zuntaPath);
    return tag ? servers : std::vector<config::McpServer>{};
  }
  std::optional<std::string> prompt(const store::Session& s, std::optional<std::string> prompt, bool fresh,
                                    const LaunchContext&) override {
    asked.push_back(s.id + (fresh ? " fresh" : " again"));
    if (!tag || !fresh) return prompt;
    // A missing prompt counts as empty, so the tag "Equipe" alone gives "[Equipe] " with a
    // trailing space.
    return "[" + *tag + "] " + prompt.value_or("");
  }
};

class SessionLaunchAssembly : public ::testing::Test {
 protected:
  void SetUp() override {
    paths.configDir = folder / "config";
    paths.stateDir = folder / "state";
    store = std::make_unique<store::ZuntaStore>(store::ZuntaStore::open(paths));
    config = config::ZuntaConfig::load(config::UserTexts{.mcp = kMcpToml});
    // Problems in the MCP text are collected in issues. Stopping here keeps a mistake in kMcpToml
    // from surfacing later as a missing server.
    ASSERT_TRUE(config.issues.empty());
    project = store::Project{.id = "p-1", .name = "web", .path = (folder / "web").string()};
    other = store::Project{.id = "p-2", .name = "api", .path = (folder / "api").string()};
    store->write([&](store::WriteTransaction& tx) {
      tx.insert(project);
      tx.insert(other);
    });
  }

  // Builds the record without storing it; save does that. Several tests launch unsaved sessions,
  // so the assembly works from the record it is given.
  store::Session session(const std::string& id, const std::string& agent,
                         const std::string& projectId = "p-1") {
    store::Session s = store::Session::create(store::NewSession{
        .id = id,
        .projectId = projectId,
        .name = id,
        .prompt = "corrigir o login",
        .agent = agent,
        .worktreePath = (folder / "web").string(),
        .branch = "zunta/login-ab12",
        .tmuxName = "zunta-" + id,
    });
    return s;
  }

  void save(const store::Session& s) {
    store->write([&](store::WriteTransaction& tx) { tx.insert(s); });
  }

  SessionLaunch launch(const store::Session& s, SessionLaunchOptions options = {}) {
    // The context is built anew from the fixture's current fields, so a cleared config.mcp or an
    // added SHELL takes effect at the next launch. The space in the program path checks that it is
    // carried as one piece.
    LaunchContext context{config, *store, paths, environment, "/opt/zunta bin/zunta"};
    return assembleSessionLaunch(s, options, context, contributor);
  }

  // Declared first and therefore destroyed last, after the store that keeps its state inside this
  // folder.
  zunta::testing::TempFolder folder;
  foundation::ZuntaPaths paths;
  std::unique_ptr<store::ZuntaStore> store;
  config::ZuntaConfig config;
  store::Project project, other;
  RecordingContributor contributor;
  // SHELL is left out here; the test that launches a shell session adds it.
  foundation::Environment environment{{"HOME", "/home/ana"}, {"TMUX_TMPDIR", "/tmp/tm"}};
};

TEST_F(SessionLaunchAssembly, FreshClaudeSessionGetsHooksServersIdAndTask) {
  store::Session s = session("s-1", "claude");
  s.model = "sonnet";
  save(s);
  SessionLaunch result = launch(s);
  ASSERT_TRUE(result.assignedId.has_value());
  EXPECT_TRUE(isUsableConversationId(*result.assignedId));
  // 36 characters is the length of a UUID in text form, and the next check requires its letters to
  // be lower case.
  EXPECT_EQ(result.assignedId->size(), 36u);
  EXPECT_EQ(*result.assignedId, [&] {
    std::string lower = *result.assignedId;
    // The cast is needed because tolower has undefined behaviour for a negative char.
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
  }());
  Args expected{"claude"};
  // The hook arguments are taken from HookPresets, so this test fixes their place in the command
  // line and not their wording.
  for (const auto& arg : foundation::HookPresets::launchArgs("claude", "/opt/zunta bin/zunta", "s-1"))
    expected.push_back(arg);
  // alpha comes before docs although the TOML text has them the other way round, and only-codex is
  // missing because this agent is claude.
  expected.insert(
      expected.end(),
      {"--mcp-config",
       R"({"mcpServers":{"alpha":{"args":[],"command":"alpha"},"docs":{"args":["-y","docs-mcp"],"command":"npx","env":{"API_TOKEN":"${ZUNTA_MCP_DOCS_API_TOKEN}"}}}})",
       "--model", "sonnet", "--session-id", *result.assignedId, "corrigir o login"});
  EXPECT_EQ(result.plan.argv, expected);
  EXPECT_EQ(result.plan.env.at("ZUNTA_MCP_DOCS_API_TOKEN"), SecretValue::keychain("zunta", "docs"));
  EXPECT_EQ(result.plan.env.at("ZUNTA_SESSION_ID"), SecretValue::literal("s-1"));
  EXPECT_EQ(result.agent.id, "claude");
  // Servers are asked for once, and before the prompt.
  EXPECT_EQ(contributor.asked, (std::vector<std::string>{"s-1 servers /opt/zunta bin/zunta", "s-1 fresh"}));
}

// A fork wins over the session's own id, whether or not resume is set. Next comes the stored id if
// it is usable, and a resume without one falls back to --continue. The stored task is not sent on
// any resume or fork here; an override is, even together with withoutTask.
TEST_F(SessionLaunchAssembly, StartModesChooseConversationAndTask) {
  store::Session known = session("s-2", "claude");
  known.nativeId = "conv-1";
  store::Session unknown = session("s-3", "claude");
  store::Session unsafe = session("s-4", "claude");
  // Text that a shell could interpret is not accepted as a conversation id, so this session is
  // treated like one that has none.
  unsafe.nativeId = "x; rm -rf ~";
  struct Case {
    std::string name;
    store::Session s;
    SessionLaunchOptions options;
    Args tail;  // argv after "claude" and the hook settings
    bool assigns;
  };
  std::vector<Case> cases{
      {"resume", known, {.resume = true}, {"--resume", "conv-1"}, false},
      {"resume without id continues", unknown, {.resume = true}, {"--continue"}, false},
      {"unsafe id counts as none", unsafe, {.resume = true}, {"--continue"}, false},
      {"fork while resuming",
       known,
       {.resume = true, .forkFrom = "conv-0"},
       {"--resume", "conv-0", "--fork-session"},
       false},
      {"fork of a fresh start",
       known,
       {.forkFrom = "conv-0"},
       {"--resume", "conv-0", "--fork-session"},
       false},
      {"override without task",
       known,
       {.promptOverride = "outra", .withoutTask = true},
       {"--session-id", "*", "outra"},
       true},
      {"without task", known, {.withoutTask = true}, {"--session-id", "*"}, true},
      {"override on resume",
       known,
       {.resume = true, .promptOverride = "siga"},
       {"--resume", "conv-1", "siga"},
       false},
  };
  for (auto& c : cases) {
    // With no servers there is no --mcp-config pair, so the tail starts at index 3, after
    // "claude", "--settings" and the settings text.
    config.mcp.clear();
    SessionLaunch result = launch(c.s, c.options);
    ASSERT_GE(result.plan.argv.size(), 3u) << c.name;
    Args tail(result.plan.argv.begin() + 3, result.plan.argv.end());
    // The assigned id differs from run to run, so it is replaced by "*" before the comparison.
    if (result.assignedId)
      for (auto& arg : tail)
        if (arg == *result.assignedId) arg = "*";
    EXPECT_EQ(tail, c.tail) << c.name;
    EXPECT_EQ(result.assignedId.has_value(), c.assigns) << c.name;
  }
}

// Without the session's own conversation id, a resume never continues "the last" conversation where
// that would be another worktree's: OpenCode starts anew, without the task; the "continue" of Codex,
// Gemini, Letta and Amp stays in the folder. Gemini and Qwen Code get their id chosen in advance.
TEST_F(SessionLaunchAssembly, AResumeWithoutIdStaysInItsOwnWorktree) {
  struct Case {
    std::string agent;
    SessionLaunchOptions options;
    Args argv;  // "*" stands for the assigned id
    bool freshInsteadOfResume;
  };
  // freshInsteadOfResume is expected only for opencode with resume set. A start that was fresh
  // from the beginning does not set it, even though its command line looks similar.
  std::vector<Case> cases{
      {"opencode", {.resume = true}, {"opencode"}, true},
      {"opencode", {}, {"opencode", "--prompt", "corrigir o login"}, false},
      {"codex", {.resume = true}, {"codex", "--no-daemon", "resume", "--last"}, false},
      {"gemini", {.resume = true}, {"gemini", "--resume", "latest"}, false},
      // The task is typed once Gemini has asked about the folder and restarted.
      {"gemini", {}, {"gemini", "--session-id", "*"}, false},
      {"qwen", {}, {"qwen", "--session-id", "*", "--prompt-interactive", "corrigir o login"}, false},
      // Letta's plain start continues the folder's last conversation; a new one takes --new.
      {"letta", {.resume = true}, {"letta"}, false},
      {"letta", {}, {"letta", "--new"}, false},
      {"amp", {.resume = true}, {"amp", "threads", "continue", "--last"}, false},
  };
  // Without this, the agents that accept MCP servers would carry extra arguments or variables that
  // have nothing to do with the start mode.
  config.mcp.clear();
  for (const auto& c : cases) {
    SessionLaunch result = launch(session("s-" + c.agent, c.agent), c.options);
    Args argv = result.plan.argv;
    for (auto& arg : argv)
      if (result.assignedId && arg == *result.assignedId) arg = "*";
    EXPECT_EQ(argv, c.argv) << c.agent;
    EXPECT_EQ(result.freshInsteadOfResume, c.freshInsteadOfResume) << c.agent;
  }
}

TEST_F(SessionLaunchAssembly, CodexServersAreSortedWithTheContributedOnesLast) {
  store::Session s = session("s-5", "codex");
  save(s);
  contributor.tag = "Equipe";
  config::McpServer added;
  // This id would sort before alpha, so finding it last shows that contributed servers are
  // appended after the sorting and not mixed in.
  added.id = "aa-added";
  added.transport = config::McpServer::Transport::stdio;
  added.command = "/opt/zunta bin/zunta";
  added.args = {"mcp-bridge"};
  added.env.insert_or_assign("ZUNTA_STATE_DIR", SecretValue::literal("/tmp/estado"));
  contributor.servers = {added};
  SessionLaunch result = launch(s);
  EXPECT_FALSE(result.assignedId.has_value());  // codex takes no id in advance
  const Args& argv = result.plan.argv;
  // Codex's hook preset is not implemented: no hook arguments.
  ASSERT_GE(argv.size(), 10u);
  // From index 2 on, "-c" and its override alternate, which puts the four servers at 3, 5, 7 and
  // 9.
  EXPECT_EQ(argv[1], "--no-daemon");
  EXPECT_EQ(argv[2], "-c");
  EXPECT_TRUE(argv[3].starts_with("mcp_servers.alpha="));
  EXPECT_TRUE(argv[5].starts_with("mcp_servers.docs="));
  EXPECT_TRUE(argv[7].starts_with("mcp_servers.only-codex="));
  EXPECT_EQ(argv[9],
            "mcp_servers.aa-added={command=\"/opt/zunta bin/zunta\",args=[\"mcp-bridge\"],"
            "env={ZUNTA_STATE_DIR=\"/tmp/estado\"}}");
  EXPECT_EQ(argv.back(), "[Equipe] corrigir o login");
}

TEST_F(SessionLaunchAssembly, TheContributedPromptFollowsTheStartAndAgentsWithoutAdapterGetNoServers) {
  // p-2 is the project api, so alpha, which is limited to web, must drop out.
  store::Session member = session("s-6", "claude", "p-2");
  save(member);
  contributor.tag = "Equipe";
  config::McpServer added;
  added.id = "aa-added";
  added.command = "extra";
  contributor.servers = {added};
  SessionLaunch result = launch(member);
  // Other project: only the unrestricted server, then the contributed one; the contributed prompt.
  EXPECT_EQ(result.plan.argv[3], "--mcp-config");
  const std::string& mcpDoc = result.plan.argv[4];
  EXPECT_EQ(mcpDoc.find("alpha"), std::string::npos);
  EXPECT_NE(mcpDoc.find("docs"), std::string::npos);
  EXPECT_NE(mcpDoc.find("aa-added"), std::string::npos);
  EXPECT_EQ(result.plan.argv.back(), "[Equipe] corrigir o login");

  // A resume asks again and keeps its conversation: nothing of the task is sent.
  member.nativeId = "c-9";
  result = launch(member, {.resume = true});
  // If a task were sent, it would follow the id. The contributor sees fresh as false and returns
  // its input, and a plain resume has no prompt to return.
  EXPECT_EQ(result.plan.argv.back(), "c-9");

  store::Session shell = session("s-7", "shell");
  save(shell);
  environment["SHELL"] = "/bin/sh";
  // Drops the entries of the two earlier launches, so the check below sees the shell launch alone.
  contributor.asked.clear();
  result = launch(shell, {.withoutTask = true});
  EXPECT_EQ(result.plan.argv, (Args{"/bin/sh"}));
  // withoutTask holds back the stored task before the contributor is asked, so only its own text
  // is left, and a shell receives it as typed keys.
  EXPECT_EQ(result.plan.pendingKeys, std::optional<std::string>("[Equipe] "));  // contributed, no task
  EXPECT_EQ(contributor.asked, (std::vector<std::string>{"s-7 fresh"}));        // no servers for a shell
  EXPECT_EQ(launch(member, {.resume = true}).plan.argv.back(), "c-9");
  EXPECT_EQ(contributor.asked.back(), "s-6 again");
}

TEST_F(SessionLaunchAssembly, ServerSelectionByAgentAndProject) {
  auto ids = [](const std::vector<config::McpServer>& servers) {
    std::vector<std::string> out;
    for (const auto& s : servers) out.push_back(s.id);
    return out;
  };
  EXPECT_EQ(ids(mcpServersFor(config, config.agent("codex"), project)),
            (std::vector<std::string>{"alpha", "docs", "only-codex"}));
  EXPECT_EQ(ids(mcpServersFor(config, config.agent("claude"), other)), (std::vector<std::string>{"docs"}));
  // With no project at hand, a server limited to certain projects is left out, just as for a
  // project that is not on its list.
  EXPECT_EQ(ids(mcpServersFor(config, config.agent("claude"), std::nullopt)),
            (std::vector<std::string>{"docs"}));
  // docs has no restriction, yet aider gets nothing: an unrestricted server alone is not enough,
  // the agent must also be one that takes servers.
  EXPECT_TRUE(mcpServersFor(config, config.agent("aider"), project).empty());
}

TEST_F(SessionLaunchAssembly, CompressorAndFailuresInOrder) {
  store::Session s = session("s-8", "claude");
  s.compressor = "headroom";
  SessionLaunch result = launch(s);
  ASSERT_TRUE(result.plan.proxy.has_value());
  // The port is still a placeholder in the plan, to be filled in once the proxy has one.
  EXPECT_EQ(result.plan.env.at("ANTHROPIC_BASE_URL"), SecretValue::literal("http://127.0.0.1:{port}"));

  // If nothing is thrown, the failure is recorded and parse is returned, a kind none of the checks
  // below expects.
  auto kindOf = [&](const store::Session& bad) {
    try {
      launch(bad);
    } catch (const config::ConfigError& error) {
      return error.kind();
    }
    ADD_FAILURE() << "expected a configuration error";
    return config::ConfigError::Kind::parse;
  };
  using Kind = config::ConfigError::Kind;
  // Agent and provider are both unknown, and the agent is reported, so it is looked up first. The
  // following steps repair one field at a time to reach the next check.
  store::Session bad = session("s-9", "nope");
  bad.provider = "nope";
  EXPECT_EQ(kindOf(bad), Kind::unknownAgent);
  bad.agent = "claude";
  EXPECT_EQ(kindOf(bad), Kind::unknownProvider);
  // Clearing the provider takes that check out of the way, so the unknown compressor is what
  // fails.
  bad.provider.reset();
  bad.compressor = "nope";
  EXPECT_EQ(kindOf(bad), Kind::unknownCompressor);
  // headroom worked with claude above, so the name is known; here the pairing with opencode is
  // refused.
  bad.agent = "opencode";
  bad.compressor = "headroom";
  EXPECT_EQ(kindOf(bad), Kind::compressorNotForAgent);
}

}  // namespace
}  // namespace zunta::session

namespace zunta::session::testing {
namespace {

class ServiceLaunch : public SessionFixture {};

// The service's own configuration, store and process environment feed the plan of a stored session.
TEST_F(ServiceLaunch, PlansAStoredSessionThroughTheService) {
  auto r = request(project(makeRepository("repo")), "corrigir o login");
  r.agent = "claude";
  // The test needs the stored record only, not a running agent.
  r.startNow = false;
  store::Session created = lifecycle().create(r);
  // This overload takes the service instead of a LaunchContext, so configuration, store and
  // environment come from there.
  SessionLaunch result = assembleSessionLaunch(*service, created, {});
  const char* cli = std::getenv("ZUNTA_CLI");
  // ZUNTA_CLI has to be set in the environment of the test process, otherwise the test stops here.
  ASSERT_NE(cli, nullptr);
  ASSERT_GE(result.plan.argv.size(), 3u);
  EXPECT_EQ(result.plan.argv[0], "claude");
  EXPECT_EQ(result.plan.argv[1], "--settings");
  // The id is created at run time, so the hook command is searched for the text around it instead
  // of being compared whole.
  EXPECT_NE(result.plan.argv[2].find("hook start --session " + created.id), std::string::npos);
  EXPECT_EQ(result.plan.argv.back(), "corrigir o login");
  EXPECT_EQ(result.plan.env.at("ZUNTA_SESSION_ID"), foundation::SecretValue::literal(created.id));
  EXPECT_TRUE(result.assignedId.has_value());
}

}  // namespace
}  // namespace zunta::session::testing
