/*
 * Decides when text may be typed into an agent's pane, and types it. lookAtPane captures the
 * screen and terminal state as a PaneLook, InputReadiness judges it with the agent's own patterns,
 * and waitForInput repeats this until the verdict is ready or the limit passes. typeInto runs that
 * wait, takes the session's typing lock, and waits again if it had to queue for the lock.
 * typeInstruction then sends text and Enter, and relies on its caller holding the lock.
 */
#include "session/input_readiness.h"

#include <filesystem>
#include <thread>

#include "foundation/paths.h"
#include "foundation/platform.h"
#include "foundation/terminal_mode.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/output_watcher.h"
#include "session/session_launch.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/typing_lock.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using Clock = std::chrono::steady_clock;
using foundation::ZuntaError;

// An absent or empty pattern means the agent has no such check, rather than a pattern that matches
// everything.
std::optional<foundation::Regex> compiled(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return foundation::Regex::compile(*text);
}

// Rounds up to whole seconds, so 1500 ms reads "2 s" and a short limit never shows as "0 s" unless
// it is zero.
std::string seconds(std::chrono::milliseconds span) {
  return std::to_string((span.count() + 999) / 1000) + " s";
}

// An agent no longer in the configuration gets a default definition carrying only its id, so the
// session can still be handled.
config::AgentDefinition agentOf(const SessionService& service, const store::Session& session) {
  if (auto found = service.config().agents.find(session.agent); found != service.config().agents.end())
    return found->second;
  config::AgentDefinition unknown;
  unknown.id = session.agent;
  return unknown;
}

// In a tmux target "=" asks for an exact session name; without it a prefix of another session's
// name could match.
std::string target(const store::Session& session) {
  return "=" + session.tmuxName + ":";
}

ZuntaError askingError(const store::Session& session, const std::optional<std::string>& question) {
  const std::string shown = question && !question->empty() ? " (\"" + *question + "\")" : "";
  return ZuntaError::invalid("O agente da sessão " + session.name + " está esperando uma resposta na tela" +
                             shown + "; nada foi enviado. Responda com zunta attach " + session.shortId() +
                             " e tente de novo.");
}

// Once the agent has ended, its supervisor hands the pane to the user's shell: what is typed there
// would run as a command.
bool backAtShell(const SessionService& service, const store::Session& session,
                 const config::AgentDefinition& agent, const foundation::Tmux& tmux) {
  // A plain terminal is meant to show a shell, so finding one there says nothing about an agent
  // having ended.
  if (config::isPlainTerminal(session.agent)) return false;
  const foundation::Environment environment = service.tools().host().environment();
  // An agent of the user's own may itself be a shell.
  if (foundation::Tmux::isIdleShell(
          std::filesystem::path(agent.executableName(environment)).filename().string()))
    return false;
  const std::optional<std::string> command = tmux.foregroundCommand(session.tmuxName);
  // When the foreground command cannot be read the answer is false, and the pane is judged by its
  // looks instead.
  return command && foundation::Tmux::isIdleShell(*command, foundation::nonEmpty(environment, "SHELL"));
}

}  // namespace

// Empty rows are dropped before the split, so 20 non-empty lines give 5 in `above` and the last 15
// in `lines`. Patterns are matched against `screen`, which holds only those 15; older text cannot
// trigger them.
PaneLook PaneLook::of(const std::string& capture, std::optional<bool> readsKeys,
                      std::optional<bool> readsLine) {
  PaneLook look;
  look.readsKeys = readsKeys;
  look.readsLine = readsLine;
  const std::string text = foundation::sanitizeUtf8(capture);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) look.lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  if (look.lines.size() > kExaminedLines) {
    // The older lines are copied to `above` before the erase, which invalidates this iterator.
    const auto firstExamined = look.lines.end() - static_cast<long>(kExaminedLines);
    look.above.assign(look.lines.begin(), firstExamined);
    look.lines.erase(look.lines.begin(), firstExamined);
  }
  for (const auto& line : look.lines) look.screen += (look.screen.empty() ? "" : "\n") + line;
  return look;
}

InputReadiness::InputReadiness(const config::AgentDefinition& agent)
    : ready_(compiled(agent.ready)), busy_(compiled(agent.busy)), waiting_(compiled(agent.waiting)) {}

bool InputReadiness::asks(const PaneLook& look) const {
  return waiting_ && waiting_->matches(look.screen);
}

// Passes `above` too, since a question may begin higher than the examined lines.
std::optional<std::string> InputReadiness::question(const PaneLook& look) const {
  return OutputWatcher::question(look.lines, waiting_ ? &*waiting_ : nullptr, look.above);
}

Readiness InputReadiness::judge(const PaneLook& look, bool settled) const {
  // A question holds everything back whatever the terminal does: some ask in line mode.
  if (asks(look)) return Readiness::asking;
  // In line mode the terminal keeps typed lines for a program that reads them; a full-screen agent
  // still loading would drop them when it switches.
  const bool readsLine = look.readsKeys == false && look.readsLine == true;
  // An unknown readsKeys fails both tests, so a terminal that could not be read counts as
  // starting, not as ready.
  if (look.readsKeys != true && !readsLine) return Readiness::starting;
  // A line reader may wait without printing a prompt, so an empty screen holds back only agents
  // that read key by key.
  if (!readsLine && look.lines.empty()) return Readiness::starting;
  if (ready_ && !ready_->matches(look.screen)) return Readiness::starting;
  // A working agent may redraw without pause and never settle; a match of its busy pattern stands
  // in for the quiet time.
  if (!settled && !(busy_ && busy_->matches(look.screen))) return Readiness::starting;
  return Readiness::ready;
}

PaneLook lookAtPane(const foundation::Tmux& tmux, const std::string& target,
                    std::optional<foundation::Tmux::PaneTerminal>& pane, bool lineReaders) {
  // Looked up only while `pane` is empty, so a failed lookup is tried again on the next look.
  if (!pane) pane = tmux.paneTerminal(target);
  const std::string capture = tmux.captureScreen(target, PaneLook::kCapturedLines);
  const std::optional<bool> readsKeys = pane ? foundation::terminalReadsKeys(pane->tty) : std::nullopt;
  std::optional<bool> readsLine;
  if (lineReaders && pane && readsKeys == false)
    readsLine = foundation::platform::foregroundReadsLine(pane->pid, pane->tty);
  return PaneLook::of(capture, readsKeys, readsLine);
}

// Each round checks the row first, then the shell, then the screen, so a dead agent is reported as
// such before its leftover screen is judged.
void waitForInput(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                  Typed typed, const InputWait& wait) {
  const config::AgentDefinition agent = agentOf(service, session);
  const bool watched = agent.effectiveStatus() != config::StatusMode::none;
  const InputReadiness readiness(agent);
  const Clock::time_point deadline = Clock::now() + wait.limit;
  std::optional<foundation::Tmux::PaneTerminal> pane;
  std::optional<std::string> signature;
  Clock::time_point changed = Clock::now();
  std::optional<std::string> question;
  for (;;) {
    std::optional<store::Session> row;
    bool read = false;
    try {
      row = service.store().session(session.id);
      // Tells a failed read from a missing row. If the store throws, the round goes on without a
      // row and judges the pane alone; a successful read with no row is notFound.
      read = true;
    } catch (const std::exception&) {
    }
    if (read && !row) throw ZuntaError::notFound("sessão " + session.id);
    if (row && !store::isLive(row->status))
      throw ZuntaError::invalid("O agente da sessão " + session.name + " não está rodando (" +
                                std::string(store::label(row->status)) + "); nada foi enviado.");
    // Until its supervisor has seen the agent ready, the start may still have something to type.
    const bool started = !row || row->status != store::SessionStatus::starting;
    // A watched agent still in `starting` is not looked at this round, though the deadline keeps
    // running. An unwatched one goes straight on to the shell check.
    if (started || !watched) {
      if (backAtShell(service, session, agent, tmux))
        throw ZuntaError::invalid("O agente da sessão " + session.name +
                                  " não está rodando: o terminal voltou ao shell; nada foi enviado.");
      if (!watched) return;
      const PaneLook look = lookAtPane(tmux, target(session), pane, true);
      // Leaving line mode counts as a change: the agent may still be drawing what takes the keys.
      const std::string now =
          (look.readsKeys == true ? "k\n" : "l\n") + OutputWatcher::screenSignature(look.lines);
      // The first look always counts as a change, so the settle time is measured from there at the
      // earliest.
      if (!signature || *signature != now) {
        signature = now;
        changed = Clock::now();
      }
      const Readiness verdict = readiness.judge(look, Clock::now() - changed >= wait.settle);
      if (verdict == Readiness::ready) return;
      // Only the latest look counts: a question answered before the deadline must not appear in
      // the timeout error.
      question.reset();
      if (verdict == Readiness::asking) {
        // An empty text still marks that a question is up, so the deadline error says so even when
        // its wording was not found.
        question = readiness.question(look).value_or("");
        if (typed == Typed::message) throw askingError(session, question);
      }
    }
    // Tested after the look, so even a zero limit gets one full check.
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(wait.poll);
  }
  if (question) throw askingError(session, question);
  throw ZuntaError::invalid("O agente da sessão " + session.name +
                            " não ficou pronto para receber texto em " + seconds(wait.limit) +
                            "; nada foi enviado.");
}

// The first wait runs without the lock, so a slow agent does not block other senders. One deadline
// covers that wait and the queue for the lock.
store::Session typeInto(const SessionService& service, const store::Session& session,
                        const foundation::Tmux& tmux, const std::string& text, Typed typed,
                        const InputWait& wait, bool enter) {
  const Clock::time_point deadline = Clock::now() + wait.limit;
  waitForInput(service, session, tmux, typed, wait);
  TypingLock lock(service.paths().runDir(), session.id);
  if (!lock.tryLock()) {
    if (!lock.lockUntil(deadline))
      throw ZuntaError::invalid("Outro texto ainda está sendo digitado na sessão " + session.name + " após " +
                                seconds(wait.limit) + "; nada foi enviado.");
    // Another text went first: the agent may still be taking it.
    InputWait rest = wait;
    // What is left of the limit, but at least one poll: with 30 s allowed and 12 s spent, 18 s
    // remain. A deadline already passed would otherwise give a negative limit.
    rest.limit =
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()), wait.poll);
    waitForInput(service, session, tmux, typed, rest);
  }
  // Read again after the waits, as the status may have moved on since the caller's copy; that copy
  // serves only if the row is gone.
  const store::Session before = service.store().session(session.id).value_or(session);
  if (enter)
    typeInstruction(service, session, tmux, text);
  else
    tmux.send(session.tmuxName, text, false);
  return before;
}

void typeInstruction(const SessionService& service, const store::Session& session,
                     const foundation::Tmux& tmux, const std::string& text) {
  const config::AgentDefinition agent = agentOf(service, session);
  const InputReadiness readiness(agent);
  // The terminal state is left unknown because only asks and question use these looks, and both go
  // by text alone.
  auto look = [&](const std::string& capture) { return PaneLook::of(capture, std::nullopt); };
  // The callback lets sendInstruction check fresh captures for a question; for an agent without a
  // waiting pattern it is always false.
  const bool entered =
      tmux.sendInstruction(session.tmuxName, text, agent.busy,
                           [&](const std::string& capture) { return readiness.asks(look(capture)); });
  if (entered) return;
  // Captured anew for the message; if no question is found by now, the error goes out without its
  // wording.
  const std::optional<std::string> question =
      readiness.question(look(tmux.captureScreen(target(session), PaneLook::kCapturedLines)));
  const std::string shown = question && !question->empty() ? " (\"" + *question + "\")" : "";
  throw ZuntaError::invalid(
      "O agente da sessão " + session.name + " passou a perguntar na tela" + shown +
      " antes do Enter; o texto foi digitado, mas não enviado. Responda com zunta attach " +
      session.shortId() + ".");
}

}  // namespace zunta::session
