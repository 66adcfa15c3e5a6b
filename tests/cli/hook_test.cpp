#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>

#include "cli/repository_sandbox.h"
#include "foundation/change_notifier.h"
#include "foundation/text.h"
#include "support/private_bus.h"

namespace zunta::testing {
namespace {

using nlohmann::json;
using std::string;

// Agent hooks as the agent runs them: `zunta hook <event> --session <id>` with the hook's JSON on
// standard input, against a session that `zunta new` created in a real repository.
class HookCommand : public RepositorySandbox {
 protected:
  HookCommand() { sandbox.set("ZUNTA_CLI", writePaneStandIn(sandbox.root() / "zunta-standin").string()); }

  json newSession(const string& task) {
    auto created = zunta({"new", "-a", "shell", task});
    EXPECT_EQ(created.status, 0) << created.err;
    return listed().at(0);
  }
  json listed() {
    auto list = zunta({"ls", "--json"});
    EXPECT_EQ(list.status, 0) << list.err;
    return json::parse(list.out);
  }
};

TEST_F(HookCommand, TurnEndAfterAChangeShowsReadyForReview) {
  auto session = newSession("corrigir login");
  const string id = session["id"];
  const string transcript =
      R"({"type":"assistant","timestamp":"2026-03-01T10:00:00.000Z","message":{"id":"msg_1","model":"claude-sonnet-4-5",)"
      R"("role":"assistant","content":[],"usage":{"input_tokens":10,"output_tokens":3}}})"
      "\n";
  writeText(sandbox.claudeDir() / "projects" / "-loja" / "conv-7.jsonl", transcript);

  auto working = zunta({"hook", "working", "--session", id}, R"({"session_id":"conv-7"})");
  EXPECT_EQ(working.status, 0) << working.err;
  EXPECT_EQ(working.out + working.err, "");
  EXPECT_EQ(listed().at(0)["status"], "working");

  writeText(fs::path(session["worktreePath"].get<string>()) / "novo.txt", "x\n");
  auto ended = zunta({"hook", "turn-end", "--session", id}, R"({"session_id":"conv-7"})");
  EXPECT_EQ(ended.status, 0) << ended.err;
  auto after = listed().at(0);
  EXPECT_EQ(after["status"], "review");
  EXPECT_EQ(after["statusDetail"], "1 arquivo(s) alterado(s)");
  EXPECT_EQ(after["nativeId"], "conv-7");
  EXPECT_NE(zunta({"ls"}).out.find("pronto para revisar"), string::npos);
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM usage WHERE sessionId = ?", id), "1");
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'hook'", id), "2");
}

TEST_F(HookCommand, TheSessionComesFromTheEnvironmentWhenNotGiven) {
  const string id = newSession("tarefa")["id"];
  sandbox.set("ZUNTA_SESSION_ID", id);
  auto waiting = zunta({"hook", "waiting"}, R"({"tool_name":"Edit"})");
  EXPECT_EQ(waiting.status, 0) << waiting.err;
  EXPECT_EQ(listed().at(0)["statusDetail"], "permissão: Edit");
  // An unknown event still reaches the handler.
  EXPECT_EQ(zunta({"hook", "pre-compact"}).status, 0);
  EXPECT_EQ(sandbox.sql("SELECT COUNT(*) FROM event WHERE sessionId = ? AND kind = 'hook:pre-compact'", id),
            "1");
}

// A tool command holding escape sequences (clear the screen, set the window title, write the
// clipboard) and line breaks reaches `ls` and `log` as one harmless line.
TEST_F(HookCommand, AgentTextsReachTheTerminalWithoutControlCharacters) {
  const string id = newSession("tarefa")["id"];
  const json payload = {
      {"tool_name", "Bash"},
      {"tool_input", {{"command", "\x1b[2J\x1b]0;pwned\x07\x1b]52;c;ZWNobw==\x07ls\nrm -rf x"}}}};
  ASSERT_EQ(zunta({"hook", "waiting", "--session", id}, payload.dump()).status, 0);
  const string stored = listed().at(0)["statusDetail"];
  EXPECT_NE(stored.find('\x1b'), string::npos);  // the text is kept as the agent sent it

  const string r = "\xEF\xBF\xBD";
  const string shown = "Bash: " + r + "[2J" + r + "]0;pwned" + r + r + "]52;c;ZWNobw==" + r + "ls";
  for (const auto& args : std::vector<std::vector<string>>{{"ls"}, {"log", id}}) {
    auto out = zunta(args);
    ASSERT_EQ(out.status, 0) << out.err;
    EXPECT_EQ(out.out.find('\x1b'), string::npos) << args[0];
    EXPECT_EQ(out.out.find('\x07'), string::npos) << args[0];
    EXPECT_NE(out.out.find(args[0] == "ls" ? foundation::graphemePrefix(shown + " rm -rf x", 50)
                                           : shown + "\n" + string(31 + 14 + 2, ' ') + "rm -rf x\n"),
              string::npos)
        << out.out;
  }
  // created, then the hook, whose second line stays under the first: below the time and kind (31
  // columns), "esperando você" and two blanks
  EXPECT_EQ(foundation::splitLines(zunta({"log", id}).out).size(), 3u);
}

// A message of megabytes is stored as its first 120 characters, like a permission's command.
TEST_F(HookCommand, LongTextsAreStoredCut) {
  const string id = newSession("tarefa")["id"];
  const string huge(4 * 1024 * 1024, 'm');
  struct Case {
    string event;
    json payload;
    string detail;
  };
  const std::vector<Case> cases{
      {"notification", {{"notification_type", "permission_prompt"}, {"message", huge}}, string(120, 'm')},
      {"waiting", {{"message", "x" + huge}}, "x" + string(119, 'm')},
      {"waiting", {{"tool_name", huge}}, "permissão: " + string(120, 'm')},
      {"waiting", {{"tool_name", "Bash"}, {"tool_input", {{"command", huge}}}}, "Bash: " + string(120, 'm')},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(zunta({"hook", c.event, "--session", id}, c.payload.dump()).status, 0) << c.event;
    EXPECT_EQ(listed().at(0)["statusDetail"], c.detail) << c.event;
    EXPECT_EQ(sandbox.sql("SELECT detail FROM event WHERE sessionId = ? ORDER BY id DESC LIMIT 1", id),
              c.detail);
  }
  std::uintmax_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(sandbox.stateDir()))
    bytes += entry.is_regular_file() ? entry.file_size() : 0;
  EXPECT_LT(bytes, huge.size() / 4);  // the whole state folder
}

// A login profile that is slow (or hangs on a stale lock) must not stall listings and hooks: with
// git and tmux on PATH nobody asks the login shell.
TEST_F(HookCommand, ListingsAndHooksNeverStartTheLoginShell) {
  const string id = newSession("tarefa")["id"];
  const auto marker = sandbox.root() / "login-shell-ran";
  auto slowShell = sandbox.root() / "slow-login-shell";
  writeText(slowShell, "#!/bin/sh\ntouch \"${0%/*}/login-shell-ran\"\nexec sleep 5\n", true);
  sandbox.set("SHELL", slowShell.string());

  for (const auto& args : std::vector<std::vector<string>>{{"ls"},
                                                           {"ls", "-a"},
                                                           {"hook", "working", "--session", id},
                                                           {"hook", "waiting", "--session", id},
                                                           {"hook", "turn-end", "--session", id}}) {
    auto result = zunta(args, "{}");
    EXPECT_EQ(result.status, 0) << args[0] << ": " << result.err;
    EXPECT_FALSE(fs::exists(marker)) << args[0] << " " << args[1] << " started the login shell";
  }
}

// The change signal follows nearly every write: without a session bus a hook loads nothing for it.
TEST_F(HookCommand, WithoutASessionBusAHookLoadsNoModule) {
  const string id = newSession("tarefa")["id"];
  RunOptions options;
  options.cwd = repo.path().string();
  options.env = {{"LD_DEBUG", "libs"}};
  auto working = sandbox.run({"hook", "working", "--session", id}, options);
  EXPECT_EQ(working.status, 0);
  EXPECT_EQ(working.err.find("zunta-bus"), string::npos);
  EXPECT_EQ(working.err.find("libgio"), string::npos);
  EXPECT_EQ(listed().at(0)["status"], "working");
}

// With a session bus the signal after the write reaches its listeners, and still no D-Bus library
// is loaded for it.
TEST_F(HookCommand, WithASessionBusAHookSignalsWithoutLoadingAModule) {
  const string id = newSession("tarefa")["id"];
  PrivateBus bus(PrivateBus::Services::none);
  std::atomic<int> seen{0};
  auto box = foundation::ChangeNotifier::observe([&] { ++seen; }, bus.address());
  ASSERT_TRUE(box);
  RunOptions options;
  options.cwd = repo.path().string();
  options.env = {{"LD_DEBUG", "libs"}, {"DBUS_SESSION_BUS_ADDRESS", bus.address()}};
  auto working = sandbox.run({"hook", "working", "--session", id}, options);
  EXPECT_EQ(working.status, 0);
  EXPECT_EQ(working.err.find("zunta-bus"), string::npos);
  EXPECT_EQ(working.err.find("libgio"), string::npos);
  EXPECT_TRUE(eventually([&] { return seen == 1; }));
  EXPECT_EQ(listed().at(0)["status"], "working");
}

TEST_F(HookCommand, EndsSilentlyWhenThereIsNothingToReport) {
  // No session: nothing is opened, not even the database.
  for (const auto& args :
       std::vector<std::vector<string>>{{"hook", "turn-end"}, {"hook", "start", "--session", ""}}) {
    auto result = zunta(args, "{}");
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out + result.err, "");
  }
  EXPECT_FALSE(fs::exists(sandbox.stateDir() / "zunta.sqlite"));

  // A configuration that does not load: status 0, no error line, no log line.
  writeText(sandbox.configDir() / "agents.toml", "[agents.x\nbroken = ");
  auto broken = zunta({"hook", "notification", "--session", "abc"}, "{}");
  EXPECT_EQ(broken.status, 0);
  EXPECT_EQ(broken.err.find("Error: "), string::npos) << broken.err;
  EXPECT_FALSE(fs::exists(sandbox.stateDir() / "zunta.log"));

  auto usage = zunta({"hook"});
  EXPECT_EQ(usage.status, 64);
}

}  // namespace
}  // namespace zunta::testing
