/*
 * Watches the session row after an agent swap and turns an early exit into an error the user can
 * act on. requireIncomingStart polls the store until the agent has outlived its grace time, the
 * wait for its start runs out or the row shows an end. Only in the last case is the pane captured,
 * and lastAgentLines picks the agent's final words for the message.
 */
#include "session/incoming_start.h"

#include <thread>
#include <vector>

#include "config/agent_definition.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "foundation/zunta_error.h"
#include "session/session_service.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using Clock = std::chrono::steady_clock;
using store::SessionStatus;

constexpr int kCapturedLines = 40;
constexpr std::size_t kShownLines = 5;
constexpr std::string_view kBanner = "[zunta] ";

// A stopped session does not count as ended: the watch then runs out its grace time and returns
// without an error.
bool ended(SessionStatus status) {
  return status == SessionStatus::error || status == SessionStatus::exited;
}

std::string howItEnded(const store::Session& row) {
  if (row.statusDetail && !row.statusDetail->empty()) return *row.statusDetail;
  return "saiu com código " + std::to_string(row.exitCode.value_or(0));
}

}  // namespace

std::string lastAgentLines(const std::string& capture, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < capture.size()) {
    std::size_t end = capture.find('\n', start);
    if (end == std::string::npos) end = capture.size();
    const std::string line = foundation::sanitizeUtf8(capture.substr(start, end - start));
    start = end + 1;
    if (line.starts_with(kBanner)) {
      // The closing line: what follows is the login shell.
      if (line.find(" saiu (código ") != std::string::npos) break;
      continue;
    }
    if (line.find_first_not_of(" \t\r") != std::string::npos) lines.push_back(line);
  }
  // Compared before subtracting because the sizes are unsigned: 7 lines with a count of 5 start at
  // index 2, while 3 lines start at 0.
  const std::size_t first = lines.size() > count ? lines.size() - count : 0;
  std::string text;
  for (std::size_t i = first; i < lines.size(); ++i)
    text += (text.empty() ? "" : "\n") + foundation::displayLine(lines[i]);
  return text;
}

void requireIncomingStart(const SessionService& service, const store::Session& session,
                          const config::AgentDefinition& agent, const foundation::Tmux& tmux,
                          const config::AgentDefinition* previous, const StartWatch& watch) {
  const Clock::time_point deadline = Clock::now() + watch.limit;
  std::optional<Clock::time_point> startedAt;
  std::optional<store::Session> row;
  for (;;) {
    row = service.store().session(session.id);
    // A row that has gone leaves nothing to report on, so this is no failure.
    if (!row) return;
    if (ended(row->status)) break;
    const Clock::time_point now = Clock::now();
    if (row->status != SessionStatus::starting) {
      if (!startedAt) startedAt = now;
      // Grace runs from the first poll that saw the session past `starting`, and the limit no
      // longer applies: a start seen just before the deadline still gets its full grace.
      if (now - *startedAt >= watch.grace) return;
    } else if (now >= deadline) {
      return;
    }
    std::this_thread::sleep_for(watch.poll);
  }
  std::string message = "O " + agent.name + " saiu logo ao começar (" + howItEnded(*row) + ")";
  // The capture reaches further back than the lines shown, as blank lines, banner lines and the
  // shell's output are dropped from it.
  const std::string said =
      lastAgentLines(tmux.capture("=" + row->tmuxName + ":", kCapturedLines), kShownLines);
  message += said.empty() ? "." : ":\n" + said;
  if (previous)
    message +=
        "\nPara voltar ao " + previous->name + ": zunta swap " + row->shortId() + " -a " + previous->id;
  throw foundation::ZuntaError::invalid(message);
}

}  // namespace zunta::session
