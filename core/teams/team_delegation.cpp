// Work and attention between members: a task handed to a member, a member's terminal read by another.
#include <algorithm>

#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/input_readiness.h"
#include "session/session_lifecycle.h"
#include "session/session_requests.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/member_history.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using foundation::ZuntaError;
using store::Session;
using store::SessionStatus;

constexpr std::size_t kMessageCharacters = 200;
constexpr std::size_t kDetailCharacters = 140;

std::string oneLine(std::string text) {
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

// The last `count` rows of a capture, each ended by a line feed as tmux gives them, the blank rows
// below the last text left out: tmux gives the whole visible screen below the history asked for.
std::string lastRows(const std::string& captured, int count) {
  std::vector<std::string> rows = foundation::splitLines(captured);
  while (!rows.empty() && rows.back().find_first_not_of(" \t") == std::string::npos) rows.pop_back();
  const std::size_t kept = std::min(rows.size(), static_cast<std::size_t>(std::max(count, 0)));
  std::string out;
  for (std::size_t i = rows.size() - kept; i < rows.size(); ++i) out += rows[i] + "\n";
  return out;
}

}  // namespace

Session TeamService::delegate(const std::string& reference, const std::string& teamId,
                              const std::string& rawTask, const std::optional<std::string>& fromSessionId) {
  const Session member = findMember(reference, teamId);
  refusePlainTerminalRole(member.agent, memberLabel(member));
  const std::string task = foundation::trimWhitespace(rawTask);
  if (task.empty()) throw ZuntaError::invalid("A tarefa delegada não pode ficar vazia");
  foundation::requirePromptFits(task);

  std::optional<std::string> delegatorId = fromSessionId;
  if (!delegatorId) {
    try {
      for (const Session& other : store().sessionsInTeam(teamId)) {
        if (other.isOrchestrator && other.id != member.id) {
          delegatorId = other.id;
          break;
        }
      }
    } catch (const std::exception&) {
      // delegated by nobody in particular
    }
  }
  std::optional<Session> delegator;
  if (delegatorId) {
    try {
      delegator = store().session(*delegatorId);
    } catch (const std::exception&) {
    }
  }
  const std::string delivery =
      delegator ? memberLabel(*delegator) + " → " + memberLabel(member) : memberLabel(member);
  const std::string detail = delivery + ": " + oneLine(foundation::graphemePrefix(task, kDetailCharacters));

  const auto tmux = tools().tmux(member.tmuxServer, member.tmuxSocket);
  const bool live = tmux && tmux->hasSession(member.tmuxName) && store::isLive(member.status);
  Session delivered = member;
  if (live) {
    // Typed before the agent reads its terminal, or into a question on its screen, the task is lost.
    const Session typedTo =
        session::typeInto(service_, member, *tmux, task, session::Typed::task, timing_.input);
    status().record(member.id, store::EventKind::message,
                    foundation::graphemePrefix(task, kMessageCharacters));
    status().record(member.id, store::EventKind::teamDelegate, detail);
    const Session current = store().session(member.id).value_or(member);
    // An agent quick to take the task has already told its status (asking a permission, say): that
    // news stays.
    if (current.status != SessionStatus::working && current.statusChangedAt == typedTo.statusChangedAt) {
      try {
        status().transition(member.id, SessionStatus::working, store::EventKind::teamDelegate, detail,
                            std::nullopt);
      } catch (const std::exception&) {
        // the task is in its terminal all the same
      }
    }
  } else {
    // The task starts the member inside its team-mode prompt: that must fit its command line.
    if (const auto team = store().team(teamId))
      requireMemberFits(*team, memberLabel(member), member.responsibilities.value_or(""),
                        member.isOrchestrator, task);
    const bool ran = ranBefore(store().events(member.id));
    store().write([&](store::WriteTransaction& tx) {
      tx.modifySession(member.id, [&](Session& s) {
        if (!ran) s.prompt = task;
        s.updatedAt = session::detail::now();
      });
    });
    delivered = store().session(member.id).value_or(member);
    syncContextFiles(teamId);
    // A member that ran keeps its own task; the delegated one opens its new conversation.
    lifecycle().start(delivered, ran ? session::StartMode::handoff(task) : session::StartMode::fresh());
    status().record(member.id, store::EventKind::teamDelegate, detail);
  }
  if (delegatorId) recordFlow(teamId, *delegatorId, member.id);
  return store().session(member.id).value_or(delivered);
}

void TeamService::recordOutputRead(const std::optional<std::string>& readerId, const std::string& targetId,
                                   const std::string& teamId) noexcept {
  try {
    std::optional<std::string> reader = readerId;
    if (!reader) {
      for (const Session& other : store().sessionsInTeam(teamId)) {
        if (other.isOrchestrator && other.id != targetId) {
          reader = other.id;
          break;
        }
      }
    }
    if (!reader || *reader == targetId) return;
    std::optional<Session> readerRow, targetRow;
    try {
      readerRow = store().session(*reader);
      if (readerRow) targetRow = store().session(targetId);
    } catch (const std::exception&) {
      readerRow.reset();
    }
    const bool recorded = readerRow && targetRow;
    if (recorded) {
      try {
        status().record(targetId, store::EventKind::teamRead,
                        memberLabel(*readerRow) + " leu saída de " + memberLabel(*targetRow));
      } catch (const std::exception&) {
      }
    }
    // One change signal for the event and the flow: an orchestrator reads its members again and again.
    bool marked = false;
    try {
      const store::TimePoint now = session::detail::now();
      marked = store().write(
          [&](store::WriteTransaction& tx) { return markFlow(tx, teamId, targetId, *reader, now); });
    } catch (const std::exception&) {
    }
    if (recorded || marked) changed();
  } catch (...) {
    // a read is never refused for its record
  }
}

TeamService::MemberOutput TeamService::readOutput(const Session& member, int lines) const {
  MemberOutput output;
  try {
    if (auto tmux = tools().tmux(member.tmuxServer, member.tmuxSocket);
        tmux && tmux->hasSession(member.tmuxName))
      // exactly this session: a bare name would also match others by prefix
      output.screen = lastRows(tmux->capture("=" + member.tmuxName + ":", lines), lines);
    if (auto git = tools().git()) output.changedFiles = git->changedFileCount(member.worktreePath);
  } catch (const std::exception&) {
    // what could be read stays
  }
  return output;
}

Session TeamService::stopMember(const std::string& reference, const std::string& teamId) {
  return lifecycle().stop(findMember(reference, teamId).id);
}

}  // namespace zunta::teams
