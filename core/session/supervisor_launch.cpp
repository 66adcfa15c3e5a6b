// One start of the agent: plan, proxy, conversation id, secrets, title thread, files, watcher,
// the start record, and the agent itself in the pane's foreground.
#include <filesystem>
#include <memory>

#include "foundation/atomic_file.h"
#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/keychain_store.h"
#include "foundation/platform.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/launch_programs.h"
#include "session/output_watcher.h"
#include "session/session_launch.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/start_record.h"
#include "session/status_machine.h"
#include "session/supervisor.h"
#include "session/title_refresh.h"
#include "session/usage_follower.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

bool hasKeychainReference(const LaunchPlan& plan) {
  for (const auto& [name, value] : plan.env) {
    if (value.kind() == foundation::SecretValue::Kind::keychain) return true;
  }
  return false;
}

void writePlanFiles(const LaunchPlan& plan) {
  for (const auto& [path, content] : plan.files) {
    try {
      std::error_code ignored;
      std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
      foundation::writeFileAtomically(path, content);
    } catch (...) {
      // the launch goes on without that file
    }
  }
}

}  // namespace

SessionStatus Supervisor::startStatus(const store::Session& session, const LaunchPlan& plan, bool resume,
                                      const std::optional<std::string>& forkFrom,
                                      const std::optional<std::string>& promptOverride, bool withoutTask) {
  if (plan.pendingKeys) return SessionStatus::working;
  if (promptOverride) return SessionStatus::working;
  if (forkFrom || resume || withoutTask) return SessionStatus::idle;
  // A team member's fresh start always carries its team-mode prompt, task or not.
  const bool task = session.prompt && !session.prompt->empty();
  return task || session.teamId ? SessionStatus::working : SessionStatus::idle;
}

Supervisor::Outcome Supervisor::launch(const store::Session& session, bool resume, bool withoutTask) {
  const std::string& cwd = session.worktreePath;
  SessionLaunch assembled;
  try {
    assembled = assembleSessionLaunch(service_, session, {resume, forkFrom_, promptOverride_, withoutTask});
  } catch (const std::exception& failure) {
    fail(failure.what(), session.id, cwd);
  }
  LaunchPlan plan = std::move(assembled.plan);
  const config::AgentDefinition& agent = assembled.agent;
  if (assembled.freshInsteadOfResume) {
    banner("o " + agent.name +
           " não tem como retomar esta conversa neste worktree; abrindo uma conversa nova");
    try {
      service_.status().record(
          session.id, store::EventKind::resumeFresh,
          std::string("sem o id da conversa do ") + agent.name + "; abriu uma nova no worktree");
    } catch (...) {
      // the launch goes on
    }
  }

  pid_t proxyPid = 0;
  if (plan.proxy) {
    try {
      auto started = startProxy(plan, session);
      plan = std::move(started.plan);
      proxyPid = started.pid;
    } catch (const std::exception& failure) {
      fail(failure.what(), session.id, cwd);
    }
  }
  auto abandon = [&](const std::string& message) {
    stopProxy(proxyPid);
    fail(message, session.id, cwd);
  };

  // A refused write (a full disk) is tried again while the agent runs: it must not keep the agent
  // from starting, nor the session starting for good.
  StartRecord start(service_, session.id, timing_.startRetry);
  if (assembled.assignedId) start.nativeId(*assembled.assignedId);

  if (hasKeychainReference(plan)) {
    banner(foundation::platform::secretReadBanner());
    try {
      service_.status().transition(session.id, SessionStatus::waiting, store::EventKind::keychain,
                                   foundation::platform::secretReadDetail(), std::nullopt);
    } catch (...) {
      // the start transition corrects the status anyway
    }
  }
  const foundation::Host& host = service_.tools().host();
  std::map<std::string, std::string> resolved;
  try {
    resolved = plan.resolvedEnvironment(host.secrets(), host.environment());
  } catch (const std::exception& failure) {
    abandon(failure.what());
  }

  if (!resume && !withoutTask && !session.customName) {
    const auto delay = agent.terminalTitle ? timing_.titleDelay : std::chrono::milliseconds{0};
    startTitleThread(service_, session.id, resolved, delay);
  }

  writePlanFiles(plan);

  const std::string command = plan.argv.empty() ? std::string() : plan.argv.front();
  auto executable = command.empty() ? std::nullopt : host.tools().locate(command);
  if (!executable) abandon(agentProgramMissing(command, agent.install));

  // The agent's environment: this process's, the tool search path, the plan's values over both.
  auto env = host.programEnvironment();
  for (const auto& [name, value] : resolved) env[name] = value;
  // A prompt that grew past the limit on its way here (a dependent's handoff) is told plainly, never as
  // the exec failure of a command line that is too long.
  try {
    foundation::requireCommandLineFits(plan.argv, env);
  } catch (const std::exception& failure) {
    abandon(failure.what());
  }

  const config::StatusMode mode = agent.effectiveStatus();
  const SessionStatus startAs = startStatus(session, plan, resume, forkFrom_, promptOverride_, withoutTask);
  const store::EventKind startKind = resume ? store::EventKind::agentResume : store::EventKind::agentStart;
  // A start with nothing for the agent to do yet stays starting until the watcher sees the agent
  // ready, and a prompt to type waits for that too: nothing typed meanwhile would reach the agent.
  const bool recordedWhenReady = plan.pendingKeys || startAs == SessionStatus::idle;
  bool watched = false;
  std::unique_ptr<OutputWatcher> watcher;
  if (mode != config::StatusMode::none || plan.pendingKeys) {
    WatcherOptions options;
    options.agent = agent;
    options.mode = mode;
    options.worktree = session.worktreePath;
    options.usesWorktree = session.usesWorktree;
    options.pendingKeys = plan.pendingKeys;
    if (session.usesWorktree) {
      try {
        if (auto project = service_.store().project(session.projectId)) options.trustRepo = project->path;
      } catch (...) {
        // no repository to trust
      }
    }
    // The trust test reads the agent's configuration where the agent itself will (CLAUDE_CONFIG_DIR, HOME).
    options.env = env;
    options.startStatus = startAs;
    if (recordedWhenReady) options.startKind = startKind;
    if (timing_.watcher) options.timing = *timing_.watcher;
    watcher = std::make_unique<OutputWatcher>(
        WatcherHost{
            service_, session.id, tmuxName_, tmuxServer_, paneTarget(),
            [](const std::string& text) { banner(text); }, tmuxSocket_,
            [&start](store::SessionStatus status, store::EventKind kind) { start.status(status, kind); }},
        std::move(options));
    watched = watcher->start();
  }

  // Usage as the transcript grows; only Claude Code's transcripts are read for it.
  std::unique_ptr<UsageFollower> usage;
  if (agent.hooks == "claude") {
    usage = std::make_unique<UsageFollower>(service_, session.id, timing_.usage);
    usage->start();
  }

  if (!watched || !recordedWhenReady) start.status(startAs, startKind);

  const int code = spawnAndWait(*executable, plan.argv, env, cwd);

  stopProxy(proxyPid);
  if (watcher) watcher->stop();
  if (usage) usage->stop();
  start.stop();
  return {code, agent};
}

std::string takePromptFile(const std::string& file, const std::filesystem::path& runDir) {
  namespace fs = std::filesystem;
  std::error_code error;
  const fs::path folder = fs::weakly_canonical(runDir, error);
  const fs::path path = fs::weakly_canonical(fs::absolute(file), error);
  if (error || path.parent_path() != folder)
    throw foundation::ZuntaError::invalid("arquivo de prompt fora de " + runDir.string() + ": " + file);
  auto text = foundation::readFile(path);
  fs::remove(path, error);
  if (!text) throw foundation::ZuntaError::invalid("não consegui ler o prompt em " + file);
  return *text;
}

}  // namespace zunta::session
