#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "session/watcher_fixture.h"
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
    // A start-up banner over 160 bytes holds the typing back one interval.
    startPane(pane, folder,
              "while [ ! -e go ]; do sleep 0.05; done\n"
              "printf '%s\\n' '" +
                  string(300, '=') +
                  "'\n"
                  "stty -echo\n"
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
  startPane("real-pane", folder, "exec sleep 600\n");
  auto options = fastOptions(StatusMode::none);
  options.pendingKeys = "tarefa";
  // Output goes to a pane, but the prompt aims at a tmux session that does not exist.
  WatcherHost host{*service, session.id, "gone", "zunta", "=real-pane:", {}};
  OutputWatcher watcher(std::move(host), options);
  watcher.start();
  EXPECT_TRUE(waitFor([&] { return countEvents(session.id, "prompt-failed") == 1; }));
  watcher.stop();
}

TEST_F(WatcherInput, TheTrustQuestionOfATrustedRepositoryIsAnswered) {
  const string repo = makeRepository("repo");
  auto session = makeSession(repo, true);
  const auto claude = root / "claude-config";
  std::filesystem::create_directories(claude);
  nlohmann::json trusted = {{"projects", {{repo, {{"hasTrustDialogAccepted", true}}}}}};
  std::ofstream(claude / ".claude.json") << trusted.dump();

  startPane("trust", session.worktreePath,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'Do you trust the files in this folder?\\n❯ 1. Yes, proceed\\n  2. No, exit\\n'\n"
            "read answer\n"
            "echo sim > ../answered\n"
            "exec sleep 600\n");
  auto options = fastOptions(StatusMode::output);
  options.agent.trust = foundation::TrustAdapter::claude;
  options.trustRepo = repo;
  options.env = {{"CLAUDE_CONFIG_DIR", claude.string()}};
  auto watcher = makeWatcher(session, "trust", options);
  watcher->start();
  go(session.worktreePath);
  const auto answered = std::filesystem::path(session.worktreePath).parent_path() / "answered";
  EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(answered); }));
  EXPECT_TRUE(waitFor([&] { return countEvents(session.id, "trust-auto") == 1; }));
  for (const auto& e : events(session.id)) {
    if (e.kind == "trust-auto") {
      EXPECT_EQ(e.detail, "repositório confiável: " + repo);
    }
  }
  watcher->stop();
}

TEST_F(WatcherInput, AnUntrustedRepositoryIsNotAnswered) {
  const string repo = makeRepository("repo");
  auto session = makeSession(repo, true);
  startPane("untrusted", session.worktreePath,
            "while [ ! -e go ]; do sleep 0.05; done\n"
            "printf 'Do you trust the files in this folder?\\n'\n"
            "exec sleep 600\n");
  auto options = fastOptions(StatusMode::output);
  options.agent.trust = foundation::TrustAdapter::claude;
  options.trustRepo = repo;
  options.env = {{"CLAUDE_CONFIG_DIR", (root / "nothing").string()}};
  auto watcher = makeWatcher(session, "untrusted", options);
  watcher->start();
  go(session.worktreePath);
  // The check settles the session instead.
  EXPECT_TRUE(waitFor([&] { return reload(session.id).status != store::SessionStatus::working; }));
  EXPECT_EQ(countEvents(session.id, "trust-auto"), 0);
  watcher->stop();
}

}  // namespace
}  // namespace zunta::session
