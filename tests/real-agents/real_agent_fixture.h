#pragma once
// The real agent CLIs from npm (tests/node, installed by scripts/setup-node) driven by the built
// zunta in a sandbox: own HOME, Claude and Codex configuration folders, TMPDIR and tmux server, the
// agents' automatic updates, telemetry and other traffic switched off, and every model request
// answered by the stand-in on 127.0.0.1. Nothing leaves this machine.
//
// Each step waits for its condition with a bound; the time each step took is printed at the end
// as "[tempo] <step>: <ms> ms".
#include <gtest/gtest.h>
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "real-agents/stand_in_api.h"
#include "support/support.h"

namespace zunta::testing {

using std::chrono::milliseconds;

class RealAgentTest : public ::testing::Test {
 protected:
  // The dummy key that the stand-in takes and Claude's configuration approves.
  static constexpr const char* kAnthropicKey = "sk-ant-api03-zunta-stand-in-0123456789abcdefghij";

  void SetUp() override;
  void TearDown() override;

  // tests/node/node_modules, where scripts/setup-node installs the CLIs.
  static fs::path nodeModules();

  // zunta in the repository.
  foundation::Shell::Result zunta(const std::vector<std::string>& args);
  // `zunta new ARGS`; answers the full id of the new session (empty on failure, with the test failed).
  std::string newSession(const std::vector<std::string>& args);

  // The agents' own configuration aimed at the stand-in. Codex: its Responses API as the provider, the
  // repository trusted unless told. OpenCode: an OpenAI-compatible provider "standin/m1". Gemini CLI: API-key
  // sign-in, no updates or usage statistics, zunta's google-gemini provider on the stand-in (use it
  // with -p google-gemini -m gemini-stand-in). Qwen Code: no updates or usage statistics, zunta's
  // openai provider on the stand-in (-p openai -m gpt-stand-in).
  void codexOnStandIn(bool trusted = true);
  void opencodeOnStandIn();
  void geminiOnStandIn();
  void qwenOnStandIn();
  // Copilot CLI: offline, its own provider (BYOK) on the stand-in's Chat Completions, no updates.
  void copilotOnStandIn();
  // Claude Code and Gemini CLI trust the repository (Codex's configuration already does), so that no
  // folder question stands between a new session and what is typed into it.
  void trustRepository();
  // A new session of `agent` (with its provider and model `options`) on the stand-in, in the trusted
  // repository; answers its full id as newSession does.
  std::string newTrustedSession(const std::string& agent, const std::vector<std::string>& options);
  // Requests to `path` whose body holds `text`.
  int requestsWith(const std::string& path, const std::string& text) const;
  // The session's events with a status, as "kind:status", in order.
  std::vector<std::string> statusEvents(const std::string& id) const;

  std::string status(const std::string& id) const;
  std::optional<std::string> detail(const std::string& id) const;
  std::string nativeId(const std::string& id) const;
  int usageRows(const std::string& id) const;
  std::string pane(const std::string& id) const;
  void keys(const std::string& id, const std::vector<std::string>& keys) const;

  // The state Claude Code keeps of the running conversation in <config>/sessions/<pid>.json
  // ("busy", "waiting", "idle"), from the file of a live process; nothing when none runs.
  std::optional<std::string> claudeState(const std::string& conversationId) const;
  // Processes left of the session: those with its id in their environment, and any whose program
  // lives in the sandbox (an agent's copy of itself). Zombies do not count.
  std::vector<pid_t> processesOf(const std::string& id) const;
  // The same for any process with this exact entry ("NAME=value") in its environment.
  std::vector<pid_t> processesWith(const std::string& entry) const;

  // Waits until the condition holds, up to `bound`; answers how long that took, or nothing.
  std::optional<milliseconds> waitFor(const std::function<bool()>& condition, milliseconds bound) const;
  // The same, recording the time under `step` and failing the test when the bound passes.
  bool step(const std::string& name, const std::function<bool()>& condition, milliseconds bound);

  std::unique_ptr<ZuntaSandbox> sandbox;
  std::unique_ptr<StandInApi> api;
  std::unique_ptr<GitRepository> repo;
  std::vector<std::pair<std::string, milliseconds>> timings;
};

}  // namespace zunta::testing
