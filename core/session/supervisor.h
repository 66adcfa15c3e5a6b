#pragma once
// The program that lives in a session's tmux pane: runs the project's setup script once, builds the
// launch plan, starts the compressor proxy, the title thread and the output watcher, runs the agent
// in the pane's foreground, records how it ended and leaves a login shell in the worktree.
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/agent_definition.h"
#include "foundation/host.h"
#include "session/compressor_proxy.h"
#include "session/launch_plan.h"
#include "session/output_watcher.h"
#include "session/usage_follower.h"
#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::session {

class SessionService;

// The waits of the supervisor; tests shorten them.
struct SupervisorTiming {
  // Before the title thread asks for a title, for agents that first set their pane title.
  std::chrono::milliseconds titleDelay{30000};
  ProxyTiming proxy;
  // The output watcher's clock; absent: its own.
  std::optional<WatcherTiming> watcher;
  // How the transcript is followed for usage.
  UsageFollowTiming usage;
  // Between tries of a start write that the store refused.
  std::chrono::milliseconds startRetry{2000};
};

class Supervisor final {
 public:
  // How the agent ended: its exit status, 128 + n when killed by signal n, 127 when it could not start.
  struct Outcome {
    int code = 0;
    config::AgentDefinition agent;
  };

  Supervisor(SessionService& service, std::string sessionId, bool resume, std::optional<std::string> forkFrom,
             std::optional<std::string> promptOverride);
  Supervisor(const Supervisor&) = delete;
  Supervisor& operator=(const Supervisor&) = delete;

  void setTiming(const SupervisorTiming& timing) { timing_ = timing; }
  const SupervisorTiming& timing() const { return timing_; }

  // The whole life of the pane process; ends in the login shell (or the process exits).
  [[noreturn]] void run();
  // One start of the agent, waited for. Any failure before the agent runs ends in `fail`.
  Outcome launch(const store::Session& session, bool resume, bool withoutTask);
  // Shows "erro: <message>", records a failed start when a session is given, ends in the login shell.
  [[noreturn]] void fail(const std::string& message, const std::optional<std::string>& sessionId,
                         const std::optional<std::string>& cwd);

  // What the output watcher and the title thread read. The session id is the reference given at
  // first and the session's full id once `run` has found the session.
  SessionService& service() const { return service_; }
  const std::string& sessionId() const { return sessionId_; }
  const std::string& tmuxName() const { return tmuxName_; }
  const std::string& tmuxServer() const { return tmuxServer_; }
  // Where the pane's tmux server listens (the pane's own TMUX tells it), when known.
  const std::optional<std::string>& tmuxSocket() const { return tmuxSocket_; }
  bool resume() const { return resume_; }
  const std::optional<std::string>& forkFrom() const { return forkFrom_; }
  const std::optional<std::string>& promptOverride() const { return promptOverride_; }
  // TMUX_PANE of the host's environment when set and not empty, else "=" + tmuxName + ":".
  std::string paneTarget() const;
  // One dim "[zunta] " line on stderr, in one write.
  static void banner(std::string_view text);

  // The compressor proxy beside the agent (see compressor_proxy.h).
  StartedProxy startProxy(const LaunchPlan& plan, const store::Session& session) const;
  void stopProxy(pid_t pid) const;

  // Runs `path` in this process group with the pane's terminal, default signal actions and an empty
  // signal mask, in `cwd`, with exactly `env`; waits and answers the exit code.
  static int spawnAndWait(const std::string& path, const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& env, const std::string& cwd);
  // `$SHELL -lc command` (the platform's fallback shell when SHELL is unset) on the host, waited for.
  static int runShell(const foundation::Host& host, const std::string& command, const std::string& cwd);
  // Replaces the process by the user's login shell in `cwd`; exits with status 0 when that fails.
  [[noreturn]] void execShell(const std::string& cwd) const;
  // The user's home, as the host's environment tells it.
  std::string home() const;

  // The decisions of a launch, kept apart so they can be checked without a pane.
  // The status recorded when the agent starts.
  static store::SessionStatus startStatus(const store::Session& session, const LaunchPlan& plan, bool resume,
                                          const std::optional<std::string>& forkFrom,
                                          const std::optional<std::string>& promptOverride,
                                          bool withoutTask = false);
  // Whether the agent of this session ever took a turn (its hooks or its screen showed it at work, or a
  // message was typed into it): one that never did still owes its task to a new conversation.
  static bool agentTookATurn(const std::vector<store::SessionEvent>& events);
  // True when the last 5 non-empty lines of the captured pane match the agent's resume-missing pattern.
  static bool showsResumeMissing(const std::string& capture, const std::string& pattern);
  // Whether the project's setup script runs at this start, and the script.
  static std::optional<std::string> setupScriptToRun(const store::Session& session,
                                                     const std::optional<store::Project>& project,
                                                     const std::vector<store::SessionEvent>& events,
                                                     bool resume);

 private:
  void runSetupScript(const store::Session& session);
  // The pane of a session that is gone (deleted while its start was on the way) is closed: nothing
  // may run for a session that no longer exists. A pane that is not that session's stays.
  void closePaneOfMissingSession() const;
  std::optional<Outcome> resumeFallback(const store::Session& session, const Outcome& first);

  SessionService& service_;
  std::string sessionId_;
  bool resume_ = false;
  std::optional<std::string> forkFrom_;
  std::optional<std::string> promptOverride_;
  std::string tmuxName_;
  std::string tmuxServer_ = "zunta";
  std::optional<std::string> tmuxSocket_;
  SupervisorTiming timing_;
};

// The prompt that `start` left in a file of the run folder for a long or multi-line handoff prompt:
// read whole and removed. Throws ZuntaError::invalid for a file outside `runDir` or one that cannot be read.
std::string takePromptFile(const std::string& file, const std::filesystem::path& runDir);

}  // namespace zunta::session
