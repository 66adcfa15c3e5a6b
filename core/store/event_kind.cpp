/*
 * Converts event kinds to their stored text and back through one table indexed by the
 * enumeration's value, so both directions agree. Reordering either list alone would change the
 * meaning of rows already stored.
 */
#include "store/event_kind.h"

#include <array>

namespace zunta::store {
namespace {

// Indexed by the enumeration's value, in declaration order.
constexpr std::array<std::string_view, 30> kRaw{
    "created",        "start",         "resume",         "fork",         "swap-agent",  "kept-native-id",
    "start-failed",   "keychain",      "agent-start",    "agent-resume", "exit",        "watch",
    "hook",           "seen",          "stop",           "reconcile",    "message",     "handoff-request",
    "branch-renamed", "setup",         "resume-missing", "resume-fresh", "trust-auto",  "prompt-failed",
    "queued",         "team-delegate", "team-start",     "team-read",    "team-return", "import:quov",
};
// importQuov is 29, and 29 + 1 matches the 30 entries. A kind inserted before it fails the build
// until the table grows; order is not checked.
static_assert(static_cast<std::size_t>(EventKind::importQuov) + 1 == kRaw.size());

}  // namespace

std::string_view rawValue(EventKind kind) {
  return kRaw[static_cast<std::size_t>(kind)];
}

std::optional<EventKind> eventKindFromRaw(std::string_view text) {
  for (std::size_t i = 0; i < kRaw.size(); ++i) {
    if (kRaw[i] == text) return static_cast<EventKind>(i);
  }
  return std::nullopt;
}

std::string hookEventKind(std::string_view event) {
  return "hook:" + std::string(event);
}

}  // namespace zunta::store
