// The watcher's looks at the screen after output: a question shows as soon as it is drawn, and an
// agent that is not ready yet gets nothing typed and no start recorded until it is.
#include "foundation/tmux.h"
#include <utility>

#include "session/output_watcher_core.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::SessionStatus;
using Mode = config::StatusMode;

}  // namespace

PaneLook OutputWatcher::Core::examine() {
  if (!tmuxPath) return PaneLook::of("", std::nullopt);
  PaneLook look =
      lookAtPane(foundation::Tmux(*tmuxPath, host.tmuxServer, host.service.tools().host(), host.tmuxSocket),
                 host.paneTarget, pane, awaitingReady);
  if (look.readsKeys == true && !readsKeysSince) readsKeysSince = Clock::now();
  if (look.readsKeys != true) readsKeysSince.reset();
  return look;
}

void OutputWatcher::Core::onLook() {
  const PaneLook look = examine();
  if (answerTrustPrompt(look.screen)) return armTimer(options.timing.afterTrust);
  if (awaitingReady) {
    Clock::time_point last;
    {
      std::lock_guard guard(lock);
      last = lastOutputAt;
    }
    // A look that output never let wait for quiet sees a screen still being drawn.
    return awaitReady(look, Clock::now() - last >= options.timing.lookAfter);
  }
  if (readiness.asks(look)) return showQuestion(look);
  questionGone(look, quietNow());
}

bool OutputWatcher::Core::quietNow() {
  std::lock_guard guard(lock);
  return Clock::now() - lastOutputAt >= options.timing.lookAfter;
}

void OutputWatcher::Core::questionGone(const PaneLook& look, bool quiet) {
  if (options.mode == Mode::hooks) return hooksQuestionGone(look, quiet);
  if (options.mode == Mode::none || state != SessionStatus::waiting) return;
  // The question answered and the agent at work again: shown now, not at the next check.
  if (bytesSinceQuiet >= kWorkingBytes || (busy && busy->matches(look.screen))) {
    unchangedChecks = 0;
    set(SessionStatus::working, std::nullopt);
  }
}

void OutputWatcher::Core::showQuestion(const PaneLook& look) {
  screenWaiting = true;
  unshownHookQuestion.reset();
  if (options.mode == Mode::hooks && keepsHooksQuestion(look)) return;
  const std::optional<std::string> question = readiness.question(look);
  if (state != SessionStatus::waiting || stateDetail != question) set(SessionStatus::waiting, question);
}

void OutputWatcher::Core::awaitReady(const PaneLook& look, bool settled) {
  // An agent that has only just left line mode may still be drawing what takes the keys.
  const bool freshlyReadingKeys = readsKeysSince && Clock::now() - *readsKeysSince < options.timing.lookAfter;
  if (freshlyReadingKeys) {
    std::lock_guard guard(lock);
    if (!lookAt) lookAt = *readsKeysSince + options.timing.lookAfter;
  }
  const Readiness verdict = readiness.judge(look, settled && !freshlyReadingKeys);
  if (verdict == Readiness::asking) {
    // The user's turn: the agent's own time starts again once the question is gone.
    notReadySince = Clock::now();
    return showQuestion(look);
  }
  if (verdict == Readiness::starting) {
    if (Clock::now() - notReadySince < options.timing.readyLimit) return;
    awaitingReady = false;
    if (options.pendingKeys) {
      options.pendingKeys.reset();
      try {
        host.service.status().record(host.sessionId, store::EventKind::promptFailed,
                                     "o agente não ficou pronto para receber a tarefa em " +
                                         std::to_string((options.timing.readyLimit.count() + 999) / 1000) +
                                         " s; ela não foi digitada");
      } catch (const std::exception&) {
      }
    }
    return recordStart(SessionStatus::idle);
  }
  awaitingReady = false;
  const bool typing = options.pendingKeys.has_value();
  if (typing) typePendingKeys();
  recordStart(typing ? SessionStatus::working : options.startStatus);
}

void OutputWatcher::Core::recordStart(SessionStatus status) {
  screenWaiting = false;
  if (!options.startKind) {
    state = status;
    stateDetail.reset();
    return;
  }
  std::optional<store::Session> current;
  try {
    current = host.service.store().session(host.sessionId);
  } catch (const std::exception&) {
  }
  // Starting, or waiting on a question or a secret of the start: anything else came from the agent's
  // hooks, which know better.
  if (current && current->status != SessionStatus::starting && current->status != SessionStatus::waiting) {
    state = current->status;
    stateDetail = current->statusDetail;
    return;
  }
  state = status;
  stateDetail.reset();
  if (host.recordStart) return host.recordStart(status, *options.startKind);
  try {
    host.service.status().transition(host.sessionId, status, *options.startKind, std::nullopt, std::nullopt);
  } catch (const std::exception&) {
  }
}

}  // namespace zunta::session
