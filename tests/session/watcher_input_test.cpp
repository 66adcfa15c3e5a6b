#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "foundation/trust_presets.h"
#include "session/watcher_fixture.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "support/support.h"

namespace zunta::session {
namespace {

using config::StatusMode;
using std::string;

class WatcherInput : public testing::WatcherFixture {};

string longText() {
  string text;
  for (int i = 0; i < 1024; ++i) {
    string line = "linha " + std::to_string(i) + " ";
    line += string(63 - line.size(), 'x');
    text += line + "\n";
  }
  text.pop_back();
  return text;  // 64 KiB less one line feed, in lines a terminal takes whole
}

TEST_F(WatcherInput, ThePendingPromptIsTypedOnceTheAgentIsQuiet) {
  const std::vector<string> prompts = {"- item", "fim;", longText()};
  int n = 0;
  for (const auto& prompt : prompts) {
    SCOPED_TRACE(prompt.substr(0, 20));
    const string folder = makeFolder("agent" + std::to_string(n));
    const string pane = "typing-" + std::to_string(n++);
    auto session = makeSession(folder, false);
    // A start-up banner over 160 bytes holds the typing back one interval; the agent then reads its
    // terminal key by key, as full-screen agents do.
    startPane(pane, folder,
              "while [ ! -e go ]; do sleep 0.05; done\n"
              "printf '%s\\n' '" +
                  string(300, '=') +
                  "'\n"
                  "stty -icanon -echo\n"
                  "exec cat > received.part\n");
    auto options = fastOptions(StatusMode::none);
    options.pendingKeys = prompt;
    auto watcher = makeWatcher(session, pane, options);
    watcher->start();
    go(folder);
    const auto received = std::filesystem::path(folder) / "received.part";
    const string expected = prompt + "\n";
    EXPECT_TRUE(waitFor([&] { return zunta::testing::readText(received).size() >= expected.size(); }));
    EXPECT_EQ(zunta::testing::readText(received), expected);
    EXPECT_EQ(countEvents(session.id, "prompt-failed"), 0);
    watcher->stop();
  }
}

TEST_F(WatcherInput, AFailureToTypeIsRecorded) {
  const string folder = makeFolder("plain");
  auto session = makeSession(folder, false);
  startPane("real-pane", folder, "stty -icanon; echo pronto; exec sleep 600\n");
  auto options = fastOptions(StatusMode::none);
  options.pendingKeys = "tarefa";
  // Output goes to a pane, but the prompt aims at a tmux session that does not exist.
  WatcherHost host{*service, session.id, "gone", "zunta", "=real-pane:", {}};
  OutputWatcher watcher(std::move(host), options);
  watcher.start();
  EXPECT_TRUE(waitFor([&] { return countEvents(session.id, "prompt-failed") == 1; }));
  watcher.stop();
}

// The question in today's wording ("No, exit" selected first) and in the older one (yes first): the
// answer always lands on yes. The pane records what it read, arrows included.
TEST_F(WatcherInput, TheTrustQuestionOfATrustedRepositoryIsAnsweredYes) {
  struct Case {
    string name, question, choices, answer;
  };
  const std::vector<Case> cases = {
      {"today", "Trust this repository?", "\\n ❯ No, exit\\n   Yes, I trust this repository\\n", "\x1b[B"},
      {"older", "Do you trust the files in this folder?", "\\n❯ 1. Yes, proceed\\n  2. No, exit\\n", ""},
  };
  const string repo = makeRepository("repo");
  const auto claude = root / "claude-config";
  std::filesystem::create_directories(claude);
  nlohmann::json trusted = {{"projects", {{repo, {{"hasTrustDialogAccepted", true}}}}}};
  std::ofstream(claude / ".claude.json") << trusted.dump();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto session = makeSession(makeFolder("wt-" + c.name), true);
    startPane("trust-" + c.name, session.worktreePath,
              "while [ ! -e go ]; do sleep 0.05; done\n"
              "printf '" +
                  c.question + "\\n" + c.choices +
                  "'\n"
                  "stty -echo\n"
                  "read answer\n"
                  "printf '%s' \"$answer\" > answered.part && mv answered.part answered\n"
                  "exec sleep 600\n");
    auto options = fastOptions(StatusMode::hooks);
    options.agent.trust = foundation::TrustAdapter::claude;
    options.trustRepo = repo;
    options.env = {{"CLAUDE_CONFIG_DIR", claude.string()}};
    auto watcher = makeWatcher(session, "trust-" + c.name, options);
    watcher->start();
    go(session.worktreePath);
    const auto answered = std::filesystem::path(session.worktreePath) / "answered";
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(answered); }));
    EXPECT_EQ(zunta::testing::readText(answered), c.answer);
    EXPECT_TRUE(waitFor([&] { return countEvents(session.id, "trust-auto") == 1; }));
    for (const auto& e : events(session.id)) {
      if (e.kind == "trust-auto") {
        EXPECT_EQ(e.detail, "repositório confiável: " + repo);
      }
    }
    watcher->stop();
  }
}

// Not trusted by the agent's own rule (here: only a folder above the repository is): the question
// stays for the user and the session waits with it, whatever the wording's letter case.
TEST_F(WatcherInput, AnUntrustedRepositoryWaitsWithTheQuestion) {
  const string repo = makeRepository("parent/repo");
  const auto claude = root / "claude-config";
  std::filesystem::create_directories(claude);
  nlohmann::json parent = {
      {"projects",
       {{std::filesystem::path(repo).parent_path().string(), {{"hasTrustDialogAccepted", true}}}}}};
  std::ofstream(claude / ".claude.json") << parent.dump();
  auto session = makeSession(makeFolder("wt"), true);
  startPane("untrusted", session.worktreePath,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'TRUST THIS FOLDER?\\n\\n ❯ No, exit\\n   Yes, I trust this folder\\n'\n"
            "exec sleep 600\n");
  auto options = fastOptions(StatusMode::hooks);
  options.agent.trust = foundation::TrustAdapter::claude;
  options.agent.waiting = string(foundation::TrustPresets::questionPattern(foundation::TrustAdapter::claude));
  options.trustRepo = repo;
  options.env = {{"CLAUDE_CONFIG_DIR", claude.string()}};
  auto watcher = makeWatcher(session, "untrusted", options);
  watcher->start();
  go(session.worktreePath);
  EXPECT_TRUE(waitFor([&] { return reload(session.id).status == store::SessionStatus::waiting; }));
  EXPECT_EQ(reload(session.id).statusDetail, "TRUST THIS FOLDER?");
  EXPECT_EQ(countEvents(session.id, "trust-auto"), 0);
  watcher->stop();
}

}  // namespace
}  // namespace zunta::session
