#include <unicode/locid.h>

#include <algorithm>
#include <filesystem>

#include "config/zunta_config.h"
#include "foundation/atomic_file.h"
#include "foundation/environment.h"
#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "foundation/zunta_cli.h"
#include "foundation/zunta_error.h"
#include "session/handoff.h"
#include "session/session_lifecycle.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session/worktree_root.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

bool isLiveOrQueued(SessionStatus status) {
  return status == SessionStatus::queued || store::isLive(status);
}

// tmux starts a pane whose folder is gone in the folder of whoever typed the command: the agent would
// work on the wrong files without a word. The same for a worktree whose root is no longer the user's.
void refuseMissingFolder(const store::Session& session) {
  if (session.worktreePath.empty() && !session.usesWorktree) return;  // no folder was ever known
  std::error_code error;
  if (!std::filesystem::is_directory(session.worktreePath, error))
    throw foundation::ZuntaError::invalid(
        (session.usesWorktree ? "O worktree da sessão " : "A pasta da sessão ") + session.name +
        " não existe mais: " + session.worktreePath + ". Nada foi iniciado.");
  // Someone else may have taken the root since: the agent would work on their files.
  if (!session.usesWorktree) return;
  if (auto why = WorktreeRoot::refusal(session.worktreePath)) throw foundation::ZuntaError::invalid(*why);
}

// What the agent writes into its own worktree stays out of git, so the worktree still counts as clean
// when the session is removed.
void excludeAgentFiles(const store::Session& session, const config::ZuntaConfig& config,
                       const std::optional<foundation::Git>& git) {
  if (!session.usesWorktree) return;
  const auto agent = config.agents.find(session.agent);
  if (agent == config.agents.end()) return;
  for (const auto& line : agent->second.gitExclude)
    Handoff::ensureIgnored(session.worktreePath, git, line,
                           "# Escrito pelo " + foundation::displayLine(agent->second.name) + " no worktree");
}

// The handoff prompt file a start left for a `run` that will not read it.
void removePromptFile(const std::vector<std::string>& args) {
  if (auto at = std::find(args.begin(), args.end(), "--prompt-file");
      at != args.end() && at + 1 != args.end()) {
    std::error_code ignored;
    std::filesystem::remove(*(at + 1), ignored);
  }
}

}  // namespace

std::vector<std::string> SessionLifecycle::runArguments(const store::Session& session,
                                                        const StartMode& mode) const {
  std::vector<std::string> args{"run", session.id};
  switch (mode.kind) {
    case StartMode::Kind::fresh:
      break;
    case StartMode::Kind::resume:
      args.push_back("--resume");
      break;
    case StartMode::Kind::fork:
      args.insert(args.end(), {"--fork", mode.text});
      break;
    case StartMode::Kind::handoff: {
      // Never on the pane's command line: tmux refuses long commands, and the prompt holds the task.
      const std::filesystem::path runDir = paths().runDir();
      std::filesystem::create_directories(runDir);
      auto file = runDir / (session.id + "-" + detail::newId().substr(0, 8) + ".prompt");
      foundation::writeFileAtomically(file, mode.text, 0600);
      args.insert(args.end(), {"--prompt-file", file.string()});
      break;
    }
  }
  return args;
}

std::map<std::string, std::string> SessionLifecycle::sessionEnvironment(const store::Session& session) const {
  return sessionEnvironment(session, tools().host().environment());
}

std::map<std::string, std::string> SessionLifecycle::sessionEnvironment(
    const store::Session& session, const std::map<std::string, std::string>& caller) const {
  std::map<std::string, std::string> env;
  env["ZUNTA_SESSION_ID"] = session.id;
  env["ZUNTA_PROJECT_ID"] = session.projectId;
  env["ZUNTA_CONFIG_DIR"] = paths().configDir.string();
  env["ZUNTA_STATE_DIR"] = paths().stateDir.string();
  if (session.teamId) env["ZUNTA_TEAM_ID"] = *session.teamId;
  if (auto cli = caller.find("ZUNTA_CLI"); cli != caller.end()) env["ZUNTA_CLI"] = cli->second;
  env["LANG"] = foundation::UTF8Locale::lang(caller, icu::Locale::getDefault().getName());
  if (auto all = caller.find("LC_ALL"); all != caller.end() && foundation::UTF8Locale::isUTF8(all->second))
    env["LC_ALL"] = all->second;
  auto hyperlink = caller.find("FORCE_HYPERLINK");
  env["FORCE_HYPERLINK"] = hyperlink != caller.end() ? hyperlink->second : "1";
  return env;
}

bool SessionLifecycle::isAlreadyRunning(const store::Session& session, const foundation::Tmux& tmux) const {
  if (!tmux.hasSession(session.tmuxName)) return false;
  if (isLiveOrQueued(session.status)) return true;
  // Stopped by a reconciliation that could not see its server: it ran on all along.
  if (session.status == SessionStatus::stopped && session.statusDetail == detail::kTmuxSessionGone) {
    status().mendReconciledStop(session.id, tmux.address());
    return true;
  }
  // The agent ended and the pane kept a login shell: that pane may be replaced.
  if (const auto program = detail::userProgramInPane(session, tmux))
    throw foundation::ZuntaError::invalid("O terminal da sessão " + session.name + " está rodando " +
                                          *program + ". Feche esse programa antes de retomar.");
  tmux.kill(session.tmuxName);
  return false;
}

void SessionLifecycle::startCreated(const store::Session& session, const StartMode& mode) {
  try {
    // Made a moment ago, the session has no tmux session to find (its name holds the new id), and tmux
    // itself refuses a name that clashes: nobody needs to ask first.
    const foundation::Tmux tmux = tools().requireTmux(session.tmuxServer, session.tmuxSocket);
    refuseMissingFolder(session);
    launch(session, mode, tmux);
  } catch (const std::exception& failure) {
    try {
      // A refused tmux session has recorded this already, and the repeat writes nothing.
      status().transition(session.id, SessionStatus::error, store::EventKind::startFailed,
                          std::string(failure.what()), std::nullopt);
    } catch (...) {
      // the start's own failure is the one to report
    }
    throw;
  }
}

void SessionLifecycle::start(const store::Session& session, const StartMode& mode) {
  const foundation::Tmux tmux = tools().requireTmux(session.tmuxServer, session.tmuxSocket);
  refuseMissingFolder(session);
  if (isAlreadyRunning(session, tmux)) return;
  launch(session, mode, tmux);
}

void SessionLifecycle::launch(const store::Session& session, const StartMode& mode,
                              const foundation::Tmux& given) {
  // A session deleted meanwhile, or being deleted, starts nothing.
  status().claimStart(session.id, mode.eventKind());

  excludeAgentFiles(session, config(), tools().git());
  std::vector<std::string> command{tools().host().program()};
  std::vector<std::string> args = runArguments(session, mode);
  command.insert(command.end(), args.begin(), args.end());
  // A session starts on the server this process's tmux finds, wherever an earlier start put it.
  const foundation::Tmux tmux(given.executable(), given.server(), given.host());
  std::string socket;
  try {
    socket = tmux.newSession(session.tmuxName, session.worktreePath, command, sessionEnvironment(session));
  } catch (const std::exception& failure) {
    removePromptFile(args);
    // Another process started the same session a moment ago: tmux refused the second one, and the
    // session that did start must stay live.
    if (tmux.hasSession(session.tmuxName)) return;
    try {
      status().transition(session.id, SessionStatus::error, store::EventKind::startFailed,
                          std::string(failure.what()), std::nullopt);
    } catch (...) {
      // the start's own failure is the one to report
    }
    throw;
  }
  // A deletion that began after the claim killed no tmux session, as there was none yet: this one is
  // closed here, as nothing may run for a session that is gone.
  bool kept = true;
  try {
    kept = store().write([&](store::WriteTransaction& tx) {
      if (!tx.session(session.id) || detail::deletedElsewhere(tx, session.id)) return false;
      tx.setTmuxSocket(session.id, socket, foundation::platform::bootId());
      return true;
    });
  } catch (const std::exception&) {
    // the session runs: only where its server listens went unrecorded, and it is found by name
  }
  if (kept) return;
  foundation::Tmux(tmux.executable(), tmux.server(), tmux.host(), socket).kill(session.tmuxName);
  removePromptFile(args);
  throw foundation::ZuntaError::notFound("sessão " + session.id);
}

}  // namespace zunta::session
