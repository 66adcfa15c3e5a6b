#include "real-agents/real_agent_fixture.h"

#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <thread>

#include "foundation/environment.h"
#include "foundation/executable_locator.h"

namespace zunta::testing {
namespace {

// Variables of the machine that could point an agent elsewhere: none reaches the sandbox.
bool isAgentVariable(const std::string& name) {
  // rfind(prefix, 0) can match only at position 0, so this is a starts-with test: "CLAUDE" takes
  // CLAUDE_CONFIG_DIR, while MY_CLAUDE passes.
  for (const char* prefix :
       {"ANTHROPIC_", "CLAUDE", "OPENAI_", "CODEX_", "OPENCODE", "GEMINI_", "GOOGLE_", "QWEN_", "COPILOT_",
        "DISABLE_", "AWS_", "NODE_OPTIONS", "npm_config_", "NPM_CONFIG_"})
    if (name.rfind(prefix, 0) == 0) return true;
  for (const char* proxy :
       {"http_proxy", "https_proxy", "all_proxy", "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY"})
    if (name == proxy) return true;
  // A user's terminal is no CI job: under these the agents run as headless (Gemini CLI then refuses
  // an untrusted folder instead of asking; cn skips its questions).
  for (const char* marker : {"CI", "GITHUB_ACTIONS", "CONTINUOUS_INTEGRATION", "BUILD_NUMBER", "RUN_ID",
                             "NODE_ENV", "VITEST"})
    if (name == marker) return true;
  return false;
}

}  // namespace

fs::path RealAgentTest::nodeModules() {
  return fs::path(ZUNTA_TESTS_DIR) / "node" / "node_modules";
}

// GTEST_SKIP leaves only this function, so a derived SetUp must check IsSkipped() before it
// touches sandbox, api or repo, which are still null then.
void RealAgentTest::SetUp() {
  if (!fs::exists(nodeModules() / ".bin" / "claude"))
    GTEST_SKIP() << "os CLIs de agentes não estão instalados: rode scripts/setup-node";
  sandbox = std::make_unique<ZuntaSandbox>();
  api = std::make_unique<StandInApi>(sandbox->root() / "api.log");
  repo = std::make_unique<GitRepository>(sandbox->root() / "loja");

  // Has to come before the set() calls: ANTHROPIC_BASE_URL, CODEX_HOME and others set below match
  // the same prefixes, and a later pass would drop those the machine also has.
  for (const auto& [name, value] : foundation::processEnvironment())
    if (isAgentVariable(name)) sandbox->unset(name);
  const fs::path tmp = sandbox->root() / "tmp";
  fs::create_directories(tmp);
  const fs::path bin = sandbox->root() / "bin";
  fs::create_directories(bin);
  // OpenCode comes as its platform package, without a command of its own on the npm path.
  for (const char* arch : {"x64", "arm64"}) {
    // The first architecture found gets the link; the second check keeps create_symlink from
    // throwing when both packages are installed.
    const fs::path opencode = nodeModules() / (std::string("opencode-linux-") + arch) / "bin" / "opencode";
    if (fs::exists(opencode) && !fs::exists(bin / "opencode")) fs::create_symlink(opencode, bin / "opencode");
  }
  // The installed test agents come before the machine's own entries, so they win over a command of
  // the same name there.
  const char* path = std::getenv("PATH");
  sandbox->set(
      "PATH", bin.string() + ":" + (nodeModules() / ".bin").string() + ":" + (path ? path : "/usr/bin:/bin"));
  sandbox->set("TMPDIR", tmp.string());
  sandbox->set("NO_PROXY", "127.0.0.1,localhost");
  sandbox->set("GIT_CONFIG_GLOBAL", "/dev/null");
  sandbox->set("GIT_CONFIG_NOSYSTEM", "1");
  sandbox->set("ZUNTA_AI_TITLES", "0");  // no one-shot title runs beside the agents
  // Claude Code: the stand-in, a key its configuration approves, no updates, telemetry or extra traffic.
  sandbox->set("ANTHROPIC_BASE_URL", api->url());
  sandbox->set("ANTHROPIC_API_KEY", kAnthropicKey);
  for (const char* name : {"DISABLE_AUTOUPDATER", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC",
                           "DISABLE_TELEMETRY", "DISABLE_ERROR_REPORTING", "DISABLE_BUG_COMMAND",
                           "DISABLE_INSTALLATION_CHECKS", "CLAUDE_CODE_IDE_SKIP_AUTO_INSTALL"})
    sandbox->set(name, "1");
  // Only the key's last 20 characters are listed as approved: a key of 25 gives those from
  // position 5 on. It must have at least 20, or size() - 20 wraps and substr throws.
  const std::string key = kAnthropicKey;
  nlohmann::json claude = {
      {"hasCompletedOnboarding", true},
      {"customApiKeyResponses",
       {{"approved", {key.substr(key.size() - 20)}}, {"rejected", nlohmann::json::array()}}}};
  writeText(sandbox->claudeDir() / ".claude.json", claude.dump());
  // Codex and OpenCode: their own folders, no updates or model lists from outside.
  sandbox->set("CODEX_HOME", (sandbox->root() / "codex").string());
  fs::create_directories(sandbox->root() / "codex");
  sandbox->set("STAND_IN_API_KEY", "stand-in");
  // OpenCode installs its plugin package from the npm registry into its configuration folder: the
  // stand-in is the registry here, and it has no packages.
  sandbox->set("npm_config_registry", api->url() + "/npm/");
  sandbox->set("npm_config_offline", "true");
  for (const char* name :
       {"OPENCODE_DISABLE_AUTOUPDATE", "OPENCODE_DISABLE_MODELS_FETCH", "OPENCODE_DISABLE_LSP_DOWNLOAD",
        "OPENCODE_DISABLE_DEFAULT_PLUGINS", "OPENCODE_DISABLE_CLAUDE_CODE"})
    sandbox->set(name, "1");
}

void RealAgentTest::TearDown() {
  for (const auto& [name, time] : timings) std::cout << "[tempo] " << name << ": " << time.count() << " ms\n";
  // Sessions still running end with the sandbox's tmux server; what their agents write on the way
  // out lands before the folder goes, or it would be left behind.
  if (sandbox) {
    // An exception here must not keep the wait and the resets below from running.
    try {
      sandbox->tmux({"kill-server"});
    } catch (const std::exception&) {
    }
    // Needs both sandbox and api, so neither may be reset earlier. The result is ignored: after 10
    // s the cleanup goes on anyway.
    waitFor([&] { return processesWith("HOME=" + sandbox->home().string()).empty(); }, milliseconds(10000));
  }
  repo.reset();
  sandbox.reset();
  api.reset();
}

foundation::Shell::Result RealAgentTest::zunta(const std::vector<std::string>& args) {
  RunOptions options;
  options.cwd = repo->path().string();
  return sandbox->run(args, options);
}

// The first 8 characters printed by `zunta new` are taken as the start of the id: 1a2b3c4d is
// looked up as '1a2b3c4d%' to get the full one. A failed or shorter output gives an empty string,
// which tests check before going on.
std::string RealAgentTest::newSession(const std::vector<std::string>& args) {
  std::vector<std::string> all{"new"};
  all.insert(all.end(), args.begin(), args.end());
  auto created = zunta(all);
  EXPECT_EQ(created.status, 0) << created.err;
  if (created.status != 0 || created.out.size() < 8) return {};
  return sandbox->sql("SELECT id FROM session WHERE id LIKE ? || '%'", created.out.substr(0, 8));
}

namespace {

void appendText(const fs::path& file, const std::string& text) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::app) << text;
}

}  // namespace

// Replaces the whole config.toml in the CODEX_HOME that SetUp chose; env_key names the variable
// SetUp filled with the key. Without `trusted` the repository has no [projects] entry, so Codex
// opens with its trust question and the test has to answer it.
void RealAgentTest::codexOnStandIn(bool trusted) {
  writeText(sandbox->root() / "codex/config.toml",
            "model = \"gpt-stand-in\"\nmodel_provider = \"standin\"\ncheck_for_update_on_startup = false\n\n"
            "[model_providers.standin]\nname = \"Stand-in\"\nbase_url = \"" +
                api->url() +
                "/v1\"\nenv_key = \"STAND_IN_API_KEY\"\nwire_api = \"responses\"\n\n[analytics]\nenabled = "
                "false\n" +
                (trusted ? "\n[projects.\"" + repo->path().string() + "\"]\ntrust_level = \"trusted\"\n" : ""));
}

// The model "standin/m1" is the provider's key and the model's key below joined by a slash;
// renaming one means renaming both.
void RealAgentTest::opencodeOnStandIn() {
  nlohmann::json config = {{"$schema", "https://opencode.ai/config.json"},
                           {"model", "standin/m1"},
                           {"autoupdate", false},
                           {"share", "disabled"},
                           {"provider",
                            {{"standin",
                              {{"npm", "@ai-sdk/openai-compatible"},
                               {"name", "Stand-in"},
                               {"options", {{"baseURL", api->url() + "/v1"}, {"apiKey", "stand-in"}}},
                               {"models", {{"m1", {{"name", "Stand-in M1"}}}}}}}}}};
  writeText(sandbox->home() / ".config/opencode/opencode.json", config.dump(2));
}

// Meant for one call per sandbox: the table is appended to providers.toml, and TOML does not allow
// the same table to be defined twice.
void RealAgentTest::geminiOnStandIn() {
  nlohmann::json settings = {
      {"security", {{"auth", {{"selectedType", "gemini-api-key"}}}}},
      {"general", {{"enableAutoUpdate", false}, {"enableAutoUpdateNotification", false}}},
      {"privacy", {{"usageStatisticsEnabled", false}}}};
  writeText(sandbox->home() / ".gemini/settings.json", settings.dump(2));
  // The user's values for the catalog's provider; its other parts stay the catalog's.
  appendText(sandbox->configDir() / "providers.toml",
             "\n[providers.google-gemini.for.gemini.env]\nGEMINI_API_KEY = \"stand-in\"\n"
             "GOOGLE_GEMINI_BASE_URL = \"" +
                 api->url() + "\"\n");
}

void RealAgentTest::qwenOnStandIn() {
  nlohmann::json settings = {{"general", {{"enableAutoUpdate", false}}},
                             {"privacy", {{"usageStatisticsEnabled", false}}},
                             {"ui", {{"autoModeAcknowledged", true}}}};
  writeText(sandbox->home() / ".qwen/settings.json", settings.dump(2));
  appendText(sandbox->configDir() / "providers.toml",
             "\n[providers.openai.for.qwen.env]\nOPENAI_API_KEY = \"stand-in\"\nOPENAI_BASE_URL = \"" +
                 api->url() + "/v1\"\n");
}

void RealAgentTest::copilotOnStandIn() {
  sandbox->set("COPILOT_OFFLINE", "true");
  sandbox->set("COPILOT_PROVIDER_BASE_URL", api->url() + "/v1");
  sandbox->set("COPILOT_PROVIDER_API_KEY", "stand-in");
  sandbox->set("COPILOT_MODEL", "gpt-stand-in");
  sandbox->set("COPILOT_AUTO_UPDATE", "false");
}

// Configuration and trust are written before the session starts, so the agent finds them at
// startup. An agent without a branch here, such as claude, runs on what SetUp prepared.
std::string RealAgentTest::newTrustedSession(const std::string& agent, const std::vector<std::string>& options) {
  if (agent == "codex") codexOnStandIn();
  if (agent == "opencode") opencodeOnStandIn();
  if (agent == "gemini") geminiOnStandIn();
  if (agent == "qwen") qwenOnStandIn();
  trustRepository();
  std::vector<std::string> args{"-a", agent};
  args.insert(args.end(), options.begin(), options.end());
  return newSession(args);
}

// Adds to the .claude.json that SetUp wrote, so the approved key in it stays. With the repository
// at <root>/loja, the folder trusted for Gemini is <root>/.zunta-worktrees.
void RealAgentTest::trustRepository() {
  const fs::path file = sandbox->claudeDir() / ".claude.json";
  auto claude = nlohmann::json::parse(readText(file), nullptr, false);
  claude["projects"][repo->path().string()]["hasTrustDialogAccepted"] = true;
  writeText(file, claude.dump());
  // Gemini asks in each worktree, a folder of its own below the repository's parent.
  nlohmann::json folders = {{(repo->path().parent_path() / ".zunta-worktrees").string(), "TRUST_FOLDER"}};
  writeText(sandbox->home() / ".gemini/trustedFolders.json", folders.dump());
}

// Counts requests, not occurrences. The text is sought in the body's JSON form, so a quote or line
// break in it must be given escaped.
int RealAgentTest::requestsWith(const std::string& path, const std::string& text) const {
  int found = 0;
  for (const auto& request : api->requests())
    if (request.value("path", "") == path && request["body"].dump().find(text) != std::string::npos) ++found;
  return found;
}

std::vector<std::string> RealAgentTest::statusEvents(const std::string& id) const {
  std::vector<std::string> seen;
  const std::string rows = sandbox->sql(
      "SELECT group_concat(kind || ':' || status, char(10)) FROM (SELECT kind, status FROM event WHERE "
      "sessionId = ? AND status IS NOT NULL ORDER BY id)",
      id);
  // Splits the joined rows at each newline. For "created:starting\nwatch:idle" the first end is 16
  // and start becomes 17; the second find fails, end becomes the size, 27, and start 28 ends the
  // loop.
  std::size_t start = 0;
  while (start < rows.size()) {
    std::size_t end = rows.find('\n', start);
    if (end == std::string::npos) end = rows.size();
    seen.push_back(rows.substr(start, end - start));
    start = end + 1;
  }
  return seen;
}

std::string RealAgentTest::status(const std::string& id) const {
  return sandbox->sql("SELECT status FROM session WHERE id = ?", id);
}

// NULL is asked for separately, so that a session without a detail is not confused with one whose
// detail is empty.
std::optional<std::string> RealAgentTest::detail(const std::string& id) const {
  if (sandbox->sql("SELECT statusDetail IS NULL FROM session WHERE id = ?", id) == "1") return std::nullopt;
  return sandbox->sql("SELECT statusDetail FROM session WHERE id = ?", id);
}

std::string RealAgentTest::nativeId(const std::string& id) const {
  return sandbox->sql("SELECT nativeId FROM session WHERE id = ?", id);
}

int RealAgentTest::usageRows(const std::string& id) const {
  return std::stoi(sandbox->sql("SELECT count(*) FROM usage WHERE sessionId = ?", id));
}

// The "=" makes tmux match the session name exactly instead of by prefix, and the final colon
// targets that session's current window. Only the visible screen is captured, so text that has
// scrolled off is not found.
std::string RealAgentTest::pane(const std::string& id) const {
  return sandbox->tmux({"capture-pane", "-p", "-t", "=zunta_" + id.substr(0, 8) + ":"}).out;
}

void RealAgentTest::keys(const std::string& id, const std::vector<std::string>& names) const {
  for (const auto& name : names) {
    sandbox->tmux({"send-keys", "-t", "=zunta_" + id.substr(0, 8) + ":", name});
    std::this_thread::sleep_for(milliseconds(300));  // as a person types: the list redraws between keys
  }
}

// Finds the file whose sessionId is this conversation. A missing sessions folder, a file that does
// not parse and a process that is gone all count as no state.
std::optional<std::string> RealAgentTest::claudeState(const std::string& conversationId) const {
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(sandbox->claudeDir() / "sessions", error)) {
    if (entry.path().extension() != ".json") continue;
    auto state = nlohmann::json::parse(readText(entry.path()), nullptr, false);
    if (!state.is_object() || state.value("sessionId", "") != conversationId) continue;
    const auto pid = state.value("pid", 0);
    // Signal 0 delivers nothing; it only tells whether the process can be signalled.
    if (pid <= 0 || ::kill(pid, 0) != 0) continue;  // the file of an agent that was stopped
    return state.value("status", "");
  }
  return std::nullopt;
}

std::vector<pid_t> RealAgentTest::processesOf(const std::string& id) const {
  return processesWith("ZUNTA_SESSION_ID=" + id);
}

// A process counts when its environment holds the mark, which children inherit, or when its
// executable lies in the sandbox. The second case ignores the mark, so such a process counts for
// every session.
std::vector<pid_t> RealAgentTest::processesWith(const std::string& mark) const {
  // The final slash keeps /tmp/z1 from matching /tmp/z10.
  const std::string root = sandbox->root().string() + "/";
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc", error)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = std::stoi(name);
    if (pid == ::getpid() || pid == api->pid()) continue;
    // The command name may itself hold spaces and parentheses, so the state is read two places
    // after the last ')': in "7 (a) b) Z 1" that is index 9, Z, a zombie, which no longer counts
    // as running.
    const std::string stat = readText(entry.path() / "stat");
    const auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] == 'Z') continue;
    const std::string environment = readText(entry.path() / "environ");
    std::error_code linkError;
    const std::string exe = fs::read_symlink(entry.path() / "exe", linkError).string();
    bool mine = false;
    // Entries are separated by NUL and the mark must fill a whole one: HOME=/tmp/a matches neither
    // HOME=/tmp/ab nor XHOME=/tmp/a.
    for (std::size_t at = environment.find(mark); at != std::string::npos;
         at = environment.find(mark, at + 1)) {
      const std::size_t end = at + mark.size();
      if ((at == 0 || environment[at - 1] == '\0') && (end == environment.size() || environment[end] == '\0'))
        mine = true;
    }
    if (mine || exe.rfind(root, 0) == 0) found.push_back(pid);
  }
  return found;
}

// The condition is tested before the clock, so it runs at least once, and a true result counts
// even past the bound. The time returned is only as fine as the 50 ms pause plus the condition's
// own run.
std::optional<milliseconds> RealAgentTest::waitFor(const std::function<bool()>& condition,
                                                   milliseconds bound) const {
  const auto start = std::chrono::steady_clock::now();
  for (;;) {
    if (condition())
      return std::chrono::duration_cast<milliseconds>(std::chrono::steady_clock::now() - start);
    if (std::chrono::steady_clock::now() - start > bound) return std::nullopt;
    std::this_thread::sleep_for(milliseconds(50));
  }
}

// A timeout is a non-fatal failure and leaves no timing; the caller decides by ASSERT_TRUE or
// EXPECT_TRUE whether the test goes on.
bool RealAgentTest::step(const std::string& name, const std::function<bool()>& condition,
                         milliseconds bound) {
  auto took = waitFor(condition, bound);
  if (!took) {
    ADD_FAILURE() << "passo não concluído em " << bound.count() << " ms: " << name;
    return false;
  }
  timings.emplace_back(name, *took);
  return true;
}

}  // namespace zunta::testing
