#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zunta::store {

// Status of a session. The stored text is what the database, query arguments and JSON carry.
enum class SessionStatus { queued, starting, working, waiting, review, idle, stopped, exited, error };

inline constexpr std::array<SessionStatus, 9> allSessionStatuses{
    SessionStatus::queued,  SessionStatus::starting, SessionStatus::working,
    SessionStatus::waiting, SessionStatus::review,   SessionStatus::idle,
    SessionStatus::stopped, SessionStatus::exited,   SessionStatus::error};

std::string_view rawValue(SessionStatus status);
// Exact, case-sensitive; any other text is no status.
std::optional<SessionStatus> sessionStatusFromRaw(std::string_view text);
// Portuguese word shown to users.
std::string_view label(SessionStatus status);
// Rank in session lists, lower first (waiting 0 ... stopped/exited 6).
int urgency(SessionStatus status);
// An agent is expected to be running in the session's tmux session.
bool isLive(SessionStatus status);
// A session whose dependsOn names a session in this status may start.
bool releasesDependents(SessionStatus status);

// Kind of a team edge (and of a team template's edge).
enum class TeamEdgeKind { delegate, sequence, handoff };

inline constexpr std::array<TeamEdgeKind, 3> allTeamEdgeKinds{TeamEdgeKind::delegate, TeamEdgeKind::sequence,
                                                              TeamEdgeKind::handoff};

std::string_view rawValue(TeamEdgeKind kind);
std::optional<TeamEdgeKind> teamEdgeKindFromRaw(std::string_view text);
std::string_view label(TeamEdgeKind kind);

// Direction of the latest exchange along an edge, relative to the edge's own direction.
enum class TeamEdgeDirection { forward, reverse, bidirectional };

inline constexpr std::array<TeamEdgeDirection, 3> allTeamEdgeDirections{
    TeamEdgeDirection::forward, TeamEdgeDirection::reverse, TeamEdgeDirection::bidirectional};

std::string_view rawValue(TeamEdgeDirection direction);
std::optional<TeamEdgeDirection> teamEdgeDirectionFromRaw(std::string_view text);

}  // namespace zunta::store
