/*
 * Runs one session's agent in its tmux pane from start to end, then leaves the user a shell there.
 * The row is found first, then the pane's tmux coordinates are fixed, the project's setup script
 * runs if it is due, and the agent is launched, a second time when the conversation to resume
 * turns out to be missing. The exit is recorded last, before the shell takes over. The tmux fields
 * must be set before the fallback, which reads the pane through them. Store failures around these
 * steps are swallowed, so that a refused write does not cost the user the terminal.
 */
#include "session/supervisor.h"

#include <csignal>
#include <cstdlib>

#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/platform.h"
#include "foundation/regex.h"
#include "foundation/tmux.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

// More lines are asked for than are examined, because empty ones are dropped before the last few
// are taken.
constexpr int kCapturedLines = 40;
// Keeps the match to the end of the output, so that older text quoting the same message is not
// taken for the agent's last words.
constexpr std::size_t kExaminedLines = 5;

// Swallows every exception, so it suits only steps whose loss can be borne. A variable assigned
// inside keeps its earlier value when the call throws, and callers below rely on that default.
template <class Fn>
void ignoringFailure(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    // the step goes on without it
  }
}

std::string codeDetail(int code) {
  return "saiu com código " + std::to_string(code);
}

}  // namespace

Supervisor::Supervisor(SessionService& service, std::string sessionId, bool resume,
                       std::optional<std::string> forkFrom, std::optional<std::string> promptOverride)
    : service_(service),
      sessionId_(std::move(sessionId)),
      resume_(resume),
      forkFrom_(std::move(forkFrom)),
      promptOverride_(std::move(promptOverride)) {}

std::string Supervisor::paneTarget() const {
  // tmux gives each pane's process this id, which stays right when the session is renamed. Without
  // it a session named abc becomes "=abc:", where the equals sign asks tmux for the exact name
  // instead of a prefix.
  if (auto pane = foundation::nonEmpty(service_.tools().host().environment(), "TMUX_PANE")) return *pane;
  return "=" + tmuxName_ + ":";
}

StartedProxy Supervisor::startProxy(const LaunchPlan& plan, const store::Session& session) const {
  return startCompressorProxy(plan, session.id, service_.paths(), service_.tools().host(), timing_.proxy);
}

void Supervisor::stopProxy(pid_t pid) const {
  stopCompressorProxy(pid, timing_.proxy);
}

void Supervisor::run() {
  store::Session session;
  try {
    session = service_.store().findSession(sessionId_);
  } catch (...) {
    banner("erro: Sessão não encontrada: " + sessionId_);
    closePaneOfMissingSession();
    // Everything below needs a row that was found, so control must not come back from here.
    execShell(home());
  }
  // From here on every write and file names the session by its full id.
  sessionId_ = session.id;
  tmuxName_ = session.tmuxName;
  tmuxServer_ = session.tmuxServer;
  // The pane's own server, whatever the row says yet: its start records the socket only once tmux
  // has made the session.
  tmuxSocket_ = foundation::Tmux::paneSocket(service_.tools().host().environment());
  if (!tmuxSocket_) tmuxSocket_ = session.tmuxSocket;

  // Ctrl-C, Ctrl-\ and Ctrl-Z typed in the pane are for the agent.
  for (int signal : {SIGINT, SIGQUIT, SIGTSTP}) std::signal(signal, SIG_IGN);

  runSetupScript(session);
  Outcome outcome = launch(session, resume_, false);
  // The second outcome replaces the first, so a resume that only lacked its conversation does not
  // leave its exit code as the session's result.
  if (auto second = resumeFallback(session, outcome)) outcome = std::move(*second);

  // Any code but 0 is a failure: 3 gives error with "saiu com código 3". For a session already
  // stopped, the status machine drops this report.
  ignoringFailure([&] {
    if (outcome.code == 0) {
      service_.status().transition(session.id, store::SessionStatus::exited, store::EventKind::exit,
                                   std::nullopt, 0);
    } else {
      service_.status().transition(session.id, store::SessionStatus::error, store::EventKind::exit,
                                   codeDetail(outcome.code), outcome.code);
    }
  });
  banner(outcome.agent.name + " saiu (código " + std::to_string(outcome.code) +
         "). Este terminal continua no worktree. Para retomar: zunta resume " + session.shortId());
  execShell(session.worktreePath);
}

// Decides from its arguments alone, so the caller reads project and events first. The events
// matter because a session can be started afresh more than once on the same worktree.
std::optional<std::string> Supervisor::setupScriptToRun(const store::Session& session,
                                                        const std::optional<store::Project>& project,
                                                        const std::vector<store::SessionEvent>& events,
                                                        bool resume) {
  if (resume || !session.usesWorktree || !project) return std::nullopt;
  if (!project->setupScript || project->setupScript->empty()) return std::nullopt;
  for (const auto& event : events) {
    // Ran once already, whatever its outcome.
    if (event.kind == store::rawValue(store::EventKind::setup)) return std::nullopt;
  }
  return project->setupScript;
}

void Supervisor::runSetupScript(const store::Session& session) {
  // Repeats the first tests of setupScriptToRun to spare two store reads when no script can be
  // due.
  if (resume_ || !session.usesWorktree) return;
  std::optional<store::Project> project;
  ignoringFailure([&] { project = service_.store().project(session.projectId); });
  std::vector<store::SessionEvent> events;
  // A failed read leaves the list empty, which counts as a setup that has not run.
  ignoringFailure([&] { events = service_.store().events(session.id); });
  auto script = setupScriptToRun(session, project, events, resume_);
  if (!script) return;

  banner("setup do projeto: " + *script);
  const int code = runShell(service_.tools().host(), *script, session.worktreePath);
  // This event is what keeps a later start from running the script again. Success leaves its
  // detail empty.
  ignoringFailure([&] {
    service_.status().record(session.id, store::EventKind::setup,
                             code == 0 ? std::nullopt : std::optional<std::string>(codeDetail(code)));
  });
  if (code != 0) banner("setup saiu com código " + std::to_string(code) + "; continuando");
}

bool Supervisor::showsResumeMissing(const std::string& capture, const std::string& pattern) {
  auto compiled = foundation::Regex::compile(pattern);
  // A pattern that does not compile counts as no match, so the first outcome stands.
  if (!compiled) return false;
  std::vector<std::string> lines;
  std::size_t start = 0;
  // Splits at newlines and drops empty lines. For "a\n\nb" start goes 0, 2, 3, then 5, past the
  // size of 4, leaving "a" and "b".
  while (start <= capture.size()) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    if (end > start) lines.push_back(capture.substr(start, end - start));
    start = end + 1;
  }
  // Seven lines give first = 2, so the last five are joined. The comparison keeps the unsigned
  // subtraction from wrapping when there are fewer.
  std::size_t first = lines.size() > kExaminedLines ? lines.size() - kExaminedLines : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i) {
    if (i > first) text += '\n';
    text += lines[i];
  }
  return compiled->matches(text);
}

std::optional<Supervisor::Outcome> Supervisor::resumeFallback(const store::Session& session,
                                                              const Outcome& first) {
  // Only a plain resume qualifies: a fork or a prompt of its own asked for something else, code 0
  // is a normal end, and without a pattern the missing conversation cannot be recognised.
  if (!resume_ || forkFrom_ || promptOverride_ || first.code == 0 || !first.agent.resumeMissing)
    return std::nullopt;
  auto tmux = service_.tools().tmux(tmuxServer_, tmuxSocket_);
  if (!tmux) return std::nullopt;
  // The capture has to come before the banner below, whose text would take the place of the
  // agent's last lines among those examined.
  if (!showsResumeMissing(tmux->capture(paneTarget(), kCapturedLines), *first.agent.resumeMissing))
    return std::nullopt;

  // The row as it is now: the first launch may have changed it.
  store::Session current = session;
  ignoringFailure([&] {
    if (auto stored = service_.store().session(session.id)) current = *stored;
  });
  // An agent that never got to its task (it ended at its folder-trust question) gets it now.
  std::vector<store::SessionEvent> events;
  ignoringFailure([&] { events = service_.store().events(session.id); });
  // True when the agent has already worked on the task, which would be repeated if given again. An
  // unreadable event list counts as no turn, so the task is given.
  const bool withoutTask = agentTookATurn(events);

  banner("a conversa anterior não existe mais no " + first.agent.name + "; abrindo uma conversa nova" +
         (withoutTask ? "" : " com a tarefa da sessão"));
  ignoringFailure([&] {
    service_.status().record(session.id, store::EventKind::resumeMissing,
                             std::string("conversa anterior não encontrada; abriu uma nova") +
                                 (withoutTask ? "" : " com a tarefa"));
  });
  // Launched as a fresh start, and run asks for the fallback only once, so a second failure is
  // final.
  return launch(current, false, withoutTask);
}

void Supervisor::closePaneOfMissingSession() const {
  ignoringFailure([&] {
    const foundation::Environment environment = service_.tools().host().environment();
    const auto socket = foundation::Tmux::paneSocket(environment);
    const auto pane = foundation::nonEmpty(environment, "TMUX_PANE");
    if (!socket || !pane) return;
    const auto tmux = service_.tools().tmux(foundation::Tmux::zuntaServer, socket);
    if (!tmux) return;
    // Only the tmux session a start made for this id: `run` typed into a pane of the user's is left alone.
    const auto name = tmux->tmux({"display-message", "-p", "-t", *pane, "#{session_name}"});
    // No row was found to supply a full id, so the name is built from the id exactly as it was
    // passed in.
    if (!name.ok() || name.trimmed() != store::Session::ownTmuxName(sessionId_)) return;
    tmux->kill(name.trimmed());
  });
}

bool Supervisor::agentTookATurn(const std::vector<store::SessionEvent>& events) {
  for (const auto& event : events) {
    if (event.kind == store::rawValue(store::EventKind::message)) return true;
    const bool reported = event.kind == store::rawValue(store::EventKind::hook) ||
                          event.kind == store::rawValue(store::EventKind::watch);
    // Waiting alone does not count, as the agent may be waiting at a question asked before its
    // task. Starting then waiting gives false; a later working gives true.
    if (reported && event.status &&
        (*event.status == store::SessionStatus::working || *event.status == store::SessionStatus::idle ||
         *event.status == store::SessionStatus::review))
      return true;
  }
  return false;
}

// Ends a start that cannot go on. The message is shown first, then stored as the error's detail
// when the session is known, and the shell comes last because nothing is meant to follow it.
void Supervisor::fail(const std::string& message, const std::optional<std::string>& sessionId,
                      const std::optional<std::string>& cwd) {
  banner("erro: " + message);
  if (sessionId) {
    ignoringFailure([&] {
      service_.status().transition(*sessionId, store::SessionStatus::error, store::EventKind::startFailed,
                                   message, std::nullopt);
    });
  }
  execShell(cwd ? *cwd : home());
}

}  // namespace zunta::session
