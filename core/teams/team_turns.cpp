// What the session engine tells the teams: a member finished a turn; a dependent starts after its
// parent across a handoff edge.
#include <filesystem>

#include "foundation/atomic_file.h"
#include "foundation/text.h"
#include "session/handoff.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "teams/team_context.h"
#include "teams/team_service.h"

namespace zunta::teams {
namespace {

using store::Session;

constexpr int kCapturedLines = 50;

std::string fenced(const std::string& text) {
  return "```\n" + text + "\n```";
}

}  // namespace

// Treats a finished turn as an answer flowing back along the edges that point at the member. With
// an edge A → B, the end of B's turn records an event naming A and marks the flow from B to A. The
// event and the marks fail independently of each other.
void TeamService::recordMemberTurnReturn(const Session& member) noexcept {
  try {
    if (!member.teamId) return;
    std::vector<store::TeamEdgeRecord> incoming;
    for (const store::TeamEdgeRecord& edge : store().edgesInTeam(*member.teamId)) {
      if (edge.toSessionId == member.id) incoming.push_back(edge);
    }
    if (incoming.empty()) return;
    std::string feeders;
    for (const store::TeamEdgeRecord& edge : incoming) {
      std::optional<Session> source;
      // A source that cannot be read is only left out of the event's text; its edge stays in the
      // incoming list and still gets its flow marked below.
      try {
        source = store().session(edge.fromSessionId);
      } catch (const std::exception&) {
      }
      if (!source) continue;
      if (!feeders.empty()) feeders += ", ";
      feeders += memberLabel(*source);
    }
    if (!feeders.empty()) {
      try {
        status().record(member.id, store::EventKind::teamReturn,
                        memberLabel(member) + " → " + feeders + ": concluiu turno (" +
                            std::string(store::label(member.status)) + ")");
      } catch (const std::exception&) {
      }
    }
    // The flows in one write, and one change signal for the event and them: this runs on every turn end.
    bool marked = false;
    try {
      const store::TimePoint now = session::detail::now();
      // markFlow stands left of the || so that it runs for every edge. With the operands swapped,
      // the first marked edge would short-circuit the rest, and a member fed by two others could
      // have only one edge marked.
      marked = store().write([&](store::WriteTransaction& tx) {
        bool any = false;
        for (const store::TeamEdgeRecord& edge : incoming)
          any = markFlow(tx, *member.teamId, member.id, edge.fromSessionId, now) || any;
        return any;
      });
    } catch (const std::exception&) {
    }
    if (!feeders.empty() || marked) changed();
  } catch (...) {
    // a turn return never disturbs the transition that reported it
  }
}

// Answers the child's opening prompt only when a handoff edge runs from this parent to this child;
// other edge kinds give none. The parent's state goes into a file and the prompt merely points at
// it, which keeps the prompt short.
std::optional<std::string> TeamService::handoffPromptForDependent(const Session& parent,
                                                                  const Session& child) noexcept {
  try {
    if (!child.teamId) return std::nullopt;
    bool joined = false;
    for (const store::TeamEdgeRecord& edge : store().edgesInTeam(*child.teamId)) {
      joined = joined || (edge.fromSessionId == parent.id && edge.toSessionId == child.id &&
                          edge.kind == store::TeamEdgeKind::handoff);
    }
    if (!joined) return std::nullopt;

    // One relative path serves both the file written under the child's worktree and the prompt, so
    // the agent finds it from its own folder.
    const std::string relative = TeamContext::handoffPath(parent);
    std::string text = "# Handoff de " + memberLabel(parent) + " (" + parent.shortId() + ")";
    if (parent.responsibilities && !parent.responsibilities->empty())
      text += "\n\nResponsabilidade anterior: " + *parent.responsibilities;
    if (auto tmux = tools().tmux(parent.tmuxServer, parent.tmuxSocket);
        tmux && tmux->hasSession(parent.tmuxName)) {
      // In a tmux target the leading "=" demands an exact session name. Without it tmux also
      // accepts a prefix, so a missing "work-1" could capture the screen of "work-12".
      const std::string screen =
          foundation::trimWhitespace(tmux->capture("=" + parent.tmuxName + ":", kCapturedLines));
      if (!screen.empty()) text += "\n\n## Última saída do terminal\n" + fenced(screen);
    }
    if (auto git = tools().git()) {
      // A status that could not be obtained is treated like an unchanged worktree: the section is
      // left out and the handoff goes on.
      const std::string changes = git->shortStatus(parent.worktreePath).value_or("");
      if (!changes.empty())
        text += "\n\n## Arquivos alterados no worktree anterior (`" + parent.worktreePath + "`)\n" +
                fenced(changes);
    }

    // A row without a folder would put the file wherever this process happens to run.
    if (!child.worktreePath.empty()) {
      const std::filesystem::path file = std::filesystem::path(child.worktreePath) / relative;
      session::Handoff::ensureIgnored(child.worktreePath, tools().git());
      try {
        session::Handoff::writePrivateFile(file, text);
      } catch (const std::exception&) {
        // the prompt still tells the agent what came before
      }
    }
    recordFlow(*child.teamId, parent.id, child.id);

    std::string prompt = "A etapa anterior (" + memberLabel(parent) + ") concluiu. Leia o repasse em `" +
                         relative + "` antes de continuar.";
    // A missing or blank prompt becomes an empty task, and the agent is then told only to read the
    // handoff.
    const std::string task = child.prompt ? foundation::trimWhitespace(*child.prompt) : "";
    if (!task.empty()) prompt += "\n\n" + task;
    return prompt;
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace zunta::teams
