#include "session/input_readiness.h"

#include <thread>

#include "foundation/terminal_mode.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/output_watcher.h"
#include "session/session_launch.h"
#include "session/session_service.h"
#include "store/session_record.h"

namespace zunta::session {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<foundation::Regex> compiled(const std::optional<std::string>& text) {
  if (!text || text->empty()) return std::nullopt;
  return foundation::Regex::compile(*text);
}

std::string seconds(std::chrono::milliseconds span) {
  return std::to_string((span.count() + 999) / 1000) + " s";
}

}  // namespace

PaneLook PaneLook::of(const std::string& capture, std::optional<bool> readsKeys) {
  PaneLook look;
  look.readsKeys = readsKeys;
  const std::string text = foundation::sanitizeUtf8(capture);
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) look.lines.emplace_back(text, start, end - start);
    start = end + 1;
  }
  if (look.lines.size() > kExaminedLines)
    look.lines.erase(look.lines.begin(), look.lines.end() - static_cast<long>(kExaminedLines));
  for (const auto& line : look.lines) look.screen += (look.screen.empty() ? "" : "\n") + line;
  return look;
}

InputReadiness::InputReadiness(const config::AgentDefinition& agent)
    : ready_(compiled(agent.ready)),
      busy_(compiled(agent.busy)),
      waiting_(compiled(agent.waiting)) {}

bool InputReadiness::asks(const PaneLook& look) const {
  return waiting_ && waiting_->matches(look.screen);
}

std::optional<std::string> InputReadiness::question(const PaneLook& look) const {
  return OutputWatcher::question(look.lines, waiting_ ? &*waiting_ : nullptr);
}

Readiness InputReadiness::judge(const PaneLook& look, bool settled, Typed typed) const {
  const bool asking = asks(look);
  // A question holds a task back whatever the terminal does: some ask in line mode.
  if (asking && typed == Typed::task) return Readiness::asking;
  if (look.readsKeys != true || look.lines.empty()) return Readiness::starting;
  // The question itself is what a message answers, once it has been drawn whole.
  if (asking) return settled ? Readiness::ready : Readiness::starting;
  if (ready_ && !ready_->matches(look.screen)) return Readiness::starting;
  if (!settled && !(busy_ && busy_->matches(look.screen))) return Readiness::starting;
  return Readiness::ready;
}

PaneLook lookAtPane(const foundation::Tmux& tmux, const std::string& target,
                    std::optional<std::string>& tty) {
  if (!tty) tty = tmux.paneTty(target);
  const std::string capture = tmux.capture(target, PaneLook::kCapturedLines);
  return PaneLook::of(capture, tty ? foundation::terminalReadsKeys(*tty) : std::nullopt);
}

void waitForInput(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                  Typed typed, const InputWait& wait) {
  config::AgentDefinition agent;
  if (auto found = service.config().agents.find(session.agent); found != service.config().agents.end())
    agent = found->second;
  if (agent.effectiveStatus() == config::StatusMode::none) return;

  const InputReadiness readiness(agent);
  const std::string target = "=" + session.tmuxName + ":";
  const Clock::time_point deadline = Clock::now() + wait.limit;
  std::optional<std::string> tty;
  std::optional<std::string> signature;
  Clock::time_point changed = Clock::now();
  std::optional<std::string> question;
  for (;;) {
    std::optional<store::Session> row;
    try {
      row = service.store().session(session.id);
    } catch (const std::exception&) {
    }
    // Until its supervisor has seen the agent ready, the start may still have something to type.
    if (!row || row->status != store::SessionStatus::starting) {
      const PaneLook look = lookAtPane(tmux, target, tty);
      // Leaving line mode counts as a change: the agent may still be drawing what takes the keys.
      const std::string now =
          (look.readsKeys == true ? "k\n" : "l\n") + OutputWatcher::screenSignature(look.lines);
      if (!signature || *signature != now) {
        signature = now;
        changed = Clock::now();
      }
      const Readiness verdict = readiness.judge(look, Clock::now() - changed >= wait.settle, typed);
      if (verdict == Readiness::ready) return;
      question = verdict == Readiness::asking ? readiness.question(look) : std::nullopt;
      if (verdict == Readiness::asking && !question) question = "";
    }
    if (Clock::now() >= deadline) break;
    std::this_thread::sleep_for(wait.poll);
  }
  if (question) {
    std::string shown = question->empty() ? std::string() : " (\"" + *question + "\")";
    throw foundation::ZuntaError::invalid(
        "O agente da sessão " + session.name + " está esperando uma resposta na tela" + shown +
        "; nada foi enviado. Responda com zunta attach " + session.shortId() + " e tente de novo.");
  }
  throw foundation::ZuntaError::invalid("O agente da sessão " + session.name +
                                        " não ficou pronto para receber texto em " + seconds(wait.limit) +
                                        "; nada foi enviado.");
}

void typeInstruction(const SessionService& service, const store::Session& session, const foundation::Tmux& tmux,
                     const std::string& text) {
  std::optional<std::string> busy;
  if (auto found = service.config().agents.find(session.agent); found != service.config().agents.end())
    busy = found->second.busy;
  tmux.sendInstruction(session.tmuxName, text, busy);
}

}  // namespace zunta::session
