#pragma once
// What a member's events tell of its past.
#include <vector>

#include "store/event_record.h"
#include "store/record_types.h"

namespace zunta::teams {

// Its agent was started (or resumed) at least once.
inline bool ranBefore(const std::vector<store::SessionEvent>& events) {
  for (const auto& event : events) {
    if (event.kind == store::rawValue(store::EventKind::start) ||
        event.kind == store::rawValue(store::EventKind::resume))
      return true;
  }
  return false;
}

}  // namespace zunta::teams
