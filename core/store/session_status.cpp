/*
 * Maps the session and team edge enumerations to their stored texts, labels and properties, and
 * back. Lookups from a value index constant tables by its number, so table order and declaration
 * order must change together. Lookups from text scan the same tables and turn the matching
 * position into the enumerator, or return nullopt.
 */
#include "store/session_status.h"

namespace zunta::store {

namespace {

struct StatusTraits {
  std::string_view raw;
  std::string_view label;
  int urgency;
  bool live;
  bool releases;
};

// Indexed by the enumeration's value, in declaration order.
constexpr std::array<StatusTraits, 9> statusTraits{{
    {"queued", "na fila", 4, false, false},
    {"starting", "iniciando", 3, true, false},
    {"working", "trabalhando", 3, true, false},
    {"waiting", "esperando você", 0, true, false},
    {"review", "pronto para revisar", 2, true, true},
    {"idle", "ocioso", 5, true, true},
    {"stopped", "parado", 6, false, true},
    {"exited", "encerrado", 6, false, true},
    {"error", "erro", 1, false, false},
}};

// No range check: the status must be a declared enumerator.
const StatusTraits& traits(SessionStatus status) {
  return statusTraits[static_cast<size_t>(status)];
}

constexpr std::array<std::string_view, 3> kindRaw{"delegate", "sequence", "handoff"};
constexpr std::array<std::string_view, 3> kindLabel{"Delegação", "Sequência", "Handoff"};
constexpr std::array<std::string_view, 3> directionRaw{"forward", "reverse", "bidirectional"};

// The position found is the enumerator's number: "handoff" is at 2 and becomes
// TeamEdgeKind::handoff.
template <class Enum, size_t N>
std::optional<Enum> fromRaw(const std::array<std::string_view, N>& names, std::string_view text) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == text) return static_cast<Enum>(i);
  }
  return std::nullopt;
}

}  // namespace

std::string_view rawValue(SessionStatus status) {
  return traits(status).raw;
}

std::optional<SessionStatus> sessionStatusFromRaw(std::string_view text) {
  // Every row of a listing has one: the first letter rules most names out before they are compared.
  for (size_t i = 0; i < statusTraits.size(); ++i) {
    const std::string_view raw = statusTraits[i].raw;
    // The size test comes first, so front() is never called on an empty text. "queued" and
    // "review" differ at the first letter; "working" and "waiting" need the full comparison.
    if (raw.size() == text.size() && raw.front() == text.front() && raw == text)
      return static_cast<SessionStatus>(i);
  }
  return std::nullopt;
}

std::string_view label(SessionStatus status) {
  return traits(status).label;
}
// Ranks can tie: starting and working are both 3, so a sort needs another key to order them.
int urgency(SessionStatus status) {
  return traits(status).urgency;
}
bool isLive(SessionStatus status) {
  return traits(status).live;
}
// Not the opposite of isLive: review and idle are live and release, while queued and error do
// neither.
bool releasesDependents(SessionStatus status) {
  return traits(status).releases;
}

std::string_view rawValue(TeamEdgeKind kind) {
  return kindRaw[static_cast<size_t>(kind)];
}
std::optional<TeamEdgeKind> teamEdgeKindFromRaw(std::string_view text) {
  return fromRaw<TeamEdgeKind>(kindRaw, text);
}
std::string_view label(TeamEdgeKind kind) {
  return kindLabel[static_cast<size_t>(kind)];
}

std::string_view rawValue(TeamEdgeDirection direction) {
  return directionRaw[static_cast<size_t>(direction)];
}
std::optional<TeamEdgeDirection> teamEdgeDirectionFromRaw(std::string_view text) {
  return fromRaw<TeamEdgeDirection>(directionRaw, text);
}

}  // namespace zunta::store
