// The watcher's decisions: what output, a quiet check and the screen mean for the session.
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <thread>

#include "foundation/icu_text.h"
#include "foundation/paths.h"
#include "foundation/regex.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "foundation/trust_presets.h"
#include "session/output_watcher_core.h"
#include "session/session_service.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "session/title_refresh.h"
#include "session/title_rules.h"
#include "session/typing_lock.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::SessionStatus;
using Mode = config::StatusMode;

using foundation::toUnicode;
using foundation::toUtf8;

// Box borders of terminal interfaces, and the hook under which Claude Code hangs a result line.
bool isFrame(UChar32 c) {
  return u_isUWhiteSpace(c) || icu::UnicodeString::fromUTF8("│┃║╭╮╰╯─━═|⎿").indexOf(c) >= 0;
}

std::string trimFrame(const std::string& line) {
  icu::UnicodeString text = toUnicode(line);
  int32_t start = 0, end = text.length();
  while (start < end && isFrame(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    int32_t last = text.moveIndex32(end, -1);
    if (!isFrame(text.char32At(last))) break;
    end = last;
  }
  return toUtf8(text.tempSubString(start, end - start));
}

// For a pattern that spans lines (a question and the choices under it): the last line from which
// the rest of the screen, as drawn, matches; answered as trimmed.
std::optional<std::string> lineWhereMatchStarts(const std::vector<std::string>& lines,
                                                const std::vector<std::string>& trimmed,
                                                const foundation::Regex& pattern) {
  std::string rest;
  for (std::size_t i = lines.size(); i-- > 0;) {
    rest = rest.empty() ? lines[i] : lines[i] + "\n" + rest;
    if (pattern.matches(rest)) return trimmed[i];
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> OutputWatcher::question(const std::vector<std::string>& lines,
                                                   const std::optional<std::string>& waitingPattern,
                                                   const std::vector<std::string>& above) {
  const std::optional<foundation::Regex> compiled =
      waitingPattern ? foundation::Regex::compile(*waitingPattern) : std::nullopt;
  return question(lines, compiled ? &*compiled : nullptr, above);
}

std::optional<std::string> OutputWatcher::question(const std::vector<std::string>& lines,
                                                   const foundation::Regex* waiting,
                                                   const std::vector<std::string>& above) {
  std::vector<std::string> drawn, trimmed;
  for (const auto& line : lines) {
    drawn.push_back(foundation::sanitizeUtf8(line));
    trimmed.push_back(trimFrame(drawn.back()));
  }
  auto longEnough = [](const std::string& line) {
    return foundation::graphemeCount(line) > kShortestQuestion;
  };
  auto endsASentence = [&](const std::string& line) {
    return longEnough(line) && (line.ends_with('.') || line.ends_with(':') || line.ends_with('?'));
  };
  // The detail is stored: a line can be as wide as the pane.
  auto stored = [](const std::string& text) { return foundation::storedText(text); };
  auto upToQuestionMark = [](const std::string& line) { return line.substr(0, line.find('?') + 1); };
  for (auto it = trimmed.rbegin(); it != trimmed.rend(); ++it)
    if (it->ends_with("?") && longEnough(*it)) return stored(*it);
  // Before any other line with a question mark in it: the screens of agents that ask without one
  // ("Login to continue") also carry texts such as "New to Augment? ..." or a footer's "? help".
  // Of the lines the pattern matches, one that asks ("Trust this folder? ...") comes before a key
  // hint beneath it.
  if (waiting) {
    std::optional<std::string> matched;
    bool sentence = false;
    for (auto it = trimmed.rbegin(); it != trimmed.rend(); ++it) {
      if (!waiting->matches(*it)) continue;
      if (it->find('?') != std::string::npos && longEnough(upToQuestionMark(*it)))
        return stored(upToQuestionMark(*it));
      if (!matched) matched = *it;
      sentence = sentence || endsASentence(*it);
    }
    // Key hints under a list ("↑/↓ navigate, Enter to select") may be all that the pattern finds here
    // when the question stands over a list taller than the examined lines: the nearest line above that
    // the pattern matches and that ends a sentence is that question.
    if (matched && !sentence) {
      for (auto it = above.rbegin(); it != above.rend(); ++it) {
        const std::string line = trimFrame(foundation::sanitizeUtf8(*it));
        if (endsASentence(line) && waiting->matches(line)) return stored(line);
      }
    }
    if (!matched) matched = lineWhereMatchStarts(drawn, trimmed, *waiting);
    if (matched) return stored(*matched);
  }
  for (auto it = trimmed.rbegin(); it != trimmed.rend(); ++it)
    if (it->find('?') != std::string::npos && longEnough(*it)) return stored(upToQuestionMark(*it));
  return std::nullopt;
}

std::string OutputWatcher::screenSignature(const std::vector<std::string>& lines) {
  // Pane text comes from outside: the patterns search under their time limit. A pattern that does not
  // compile (ICU without its data) leaves the lines as they are.
  static const std::optional<foundation::Regex> clock =
      foundation::Regex::compile("\\b\\d{1,2}:\\d{2}(?::\\d{2})?\\b");
  static const std::optional<foundation::Regex> spinner = foundation::Regex::compile("[✳\\u2800-\\u28FF]");
  std::string signature;
  for (const auto& line : lines) {
    std::string text = foundation::sanitizeUtf8(line);
    if (clock) text = clock->replaceAll(text, "00:00");
    if (spinner) text = spinner->replaceAll(text, "");
    std::string kept = foundation::trimWhitespace(text);
    if (kept.empty()) continue;
    if (!signature.empty()) signature += '\n';
    signature += kept;
  }
  return signature;
}

void OutputWatcher::Core::onOutput(std::size_t bytes) {
  sawOutput = true;
  bytesSinceQuiet += bytes;
  // Output before the agent is ready is its start-up, not work. A question on the screen may be
  // animated (Codex's approvals are): while it waits, the next look tells whether it is still there.
  if (!awaitingReady && bytesSinceQuiet >= kWorkingBytes && state != SessionStatus::working &&
      state != SessionStatus::waiting && (options.mode == Mode::output || options.mode == Mode::silence)) {
    unchangedChecks = 0;
    set(SessionStatus::working, std::nullopt);
  }
  bool pending;
  {
    std::lock_guard guard(lock);
    pending = deadline.has_value();
    const Clock::time_point now = Clock::now();
    if (!lookAt) lookBurstStart = now;
    lookAt = std::min(now + options.timing.lookAfter, lookBurstStart + options.timing.lookAtMost);
    lastOutputAt = now;
  }
  if (!pending) armTimer(awaitingReady ? options.timing.pendingInterval : idleAfter());
}

void OutputWatcher::Core::onSilence() {
  const std::size_t total = bytesSinceQuiet;
  bytesSinceQuiet = 0;

  if (awaitingReady) {
    const PaneLook look = examine();
    if (answerTrustPrompt(look.screen)) return armTimer(options.timing.afterTrust);
    awaitReady(look, total < kWorkingBytes);
    if (awaitingReady) armTimer(options.timing.pendingInterval);
    return;
  }
  if (options.mode == Mode::none || !sawOutput) return;

  const PaneLook look = examine();
  const std::vector<std::string>& lines = look.lines;
  const std::string& screen = look.screen;

  if (answerTrustPrompt(screen)) return armTimer(options.timing.afterTrust);
  const bool waitingMatch = readiness.asks(look);

  if (options.mode == Mode::hooks) {
    if (waitingMatch) return showQuestion(look);
    const bool quiet = quietNow();
    questionGone(look, quiet);
    // A screen still being drawn gets another check once it may be still.
    if (!quiet) armNoLaterThan(idleAfter());
    return;
  }
  if (waitingMatch) {
    answerHeard = false;
    return showQuestion(look);
  }
  if (state == SessionStatus::waiting) {
    // The question answered: at work again, or, with hardly an echo yet, given a moment to start.
    if (total >= kWorkingBytes) {
      unchangedChecks = 0;
      set(SessionStatus::working, std::nullopt);
    } else if (!answerHeard) {
      answerHeard = true;
      return armTimer(idleAfter());
    }
  }

  const std::string signature = OutputWatcher::screenSignature(lines);
  if (busy && busy->matches(screen)) {
    unchangedChecks = 0;
    lastScreenSignature = signature;
    if (state != SessionStatus::working) set(SessionStatus::working, std::nullopt);
    return armTimer(idleAfter());
  }
  if (signature == lastScreenSignature) {
    ++unchangedChecks;
    if (unchangedChecks < kUnchangedChecks && total >= kWorkingBytes) return armTimer(idleAfter());
  } else {
    lastScreenSignature = signature;
    unchangedChecks = 0;
    if (total >= kWorkingBytes) return armTimer(idleAfter());
  }
  settle();
}

std::pair<SessionStatus, std::optional<std::string>> OutputWatcher::Core::quietStatus() const {
  if (options.usesWorktree) {
    if (auto git = host.service.tools().git()) {
      int changed = git->changedFileCount(options.worktree);
      if (changed > 0) return {SessionStatus::review, std::to_string(changed) + " arquivo(s) alterado(s)"};
    }
  }
  return {SessionStatus::idle, std::nullopt};
}

void OutputWatcher::Core::settle() {
  if (state != SessionStatus::working && state != SessionStatus::waiting) return;
  auto [status, detail] = quietStatus();
  set(status, detail);
}

void OutputWatcher::Core::typePendingKeys() {
  const std::string text = *options.pendingKeys;
  options.pendingKeys.reset();
  try {
    if (!tmuxPath) throw std::runtime_error("tmux não encontrado");
    foundation::Tmux tmux(*tmuxPath, host.tmuxServer, host.service.tools().host(), host.tmuxSocket);
    if (options.timing.typing) tmux.setTiming(*options.timing.typing);
    std::optional<store::Session> session = host.service.store().session(host.sessionId);
    if (!session) return;
    session->tmuxName = host.tmuxName;  // the pane this watcher follows
    // Nothing else types while the session starts, but a text sent at the same moment waits for this.
    TypingLock lock(host.service.paths().runDir(), session->id);
    lock.lockUntil(Clock::now() + options.timing.readyLimit);
    typeInstruction(host.service, *session, tmux, text);
  } catch (const std::exception& failure) {
    // The agent never got its task: that must show in the session's history.
    try {
      host.service.status().record(host.sessionId, store::EventKind::promptFailed,
                                   foundation::sanitizeUtf8(failure.what()));
    } catch (const std::exception&) {
    }
  }
}

void OutputWatcher::Core::set(SessionStatus status, const std::optional<std::string>& detail) {
  try {
    host.service.status().transition(host.sessionId, status, store::EventKind::watch, detail, std::nullopt);
  } catch (const std::exception&) {
    // Not stored (the store refused it: a full disk): the watcher's view stays where it was, and a
    // check comes back to decide again.
    return armNoLaterThan(idleAfter());
  }
  state = status;
  stateDetail = detail;
  if (status != SessionStatus::review && status != SessionStatus::idle) return;
  try {
    TitleRefresh refresh;
    refresh.mayGenerate = false;  // no model run on the queue
    if (refreshTitle(host.service, host.sessionId, refresh)) return;
    // A session still bearing the placeholder may have a title generated, but on a thread of its own.
    auto session = host.service.store().session(host.sessionId);
    if (session && !session->customName && SessionTitles::isPlaceholder(session->name)) {
      TitleRefresh generating;
      startTitleThread(host.service, host.sessionId, generating, std::chrono::milliseconds{0}, titleRun);
    }
  } catch (const std::exception&) {
  }
}

bool OutputWatcher::Core::answerTrustPrompt(const std::string& screen) {
  if (trustAnswered || !options.agent.trust || !options.trustRepo) return false;
  if (Clock::now() - startedAt >= options.timing.trustWindow) return false;
  auto question = foundation::Regex::compile(foundation::TrustPresets::questionPattern(*options.agent.trust));
  if (!question || !question->matches(screen)) return false;
  if (!foundation::TrustPresets::isTrusted(*options.agent.trust, *options.trustRepo, options.env))
    return false;
  // The yes choice, wherever the list puts it: Claude Code preselects "No, exit", and Enter alone
  // would end the agent.
  auto keys = foundation::TrustPresets::acceptKeys(*options.agent.trust, screen);
  if (!keys || !tmuxPath) return false;
  trustAnswered = true;
  try {
    foundation::Tmux tmux(*tmuxPath, host.tmuxServer, host.service.tools().host(), host.tmuxSocket);
    const std::string target = foundation::Tmux::literal("=" + host.tmuxName + ":");
    for (const auto& key : *keys) {
      // Enter only once the agent has drawn the moved selection.
      if (key == "Enter" && keys->size() > 1) std::this_thread::sleep_for(options.timing.trustKeyPause);
      tmux.tmux({"send-keys", "-t", target, key});
    }
  } catch (const std::exception&) {
  }
  try {
    host.service.status().record(host.sessionId, store::EventKind::trustAuto,
                                 "repositório confiável: " + *options.trustRepo);
  } catch (const std::exception&) {
  }
  return true;
}

}  // namespace zunta::session
