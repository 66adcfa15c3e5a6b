#pragma once
// The listing of sessions: the order both its forms share, and the table `ls` prints.
#include <optional>
#include <string>

#include "store/record_types.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/session_views.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::cli {

// Most urgent first; of equal urgency the most recent change of status first.
struct Urgency {
  int rank;
  store::TimePoint statusChangedAt;

  explicit Urgency(const auto& session)
      : rank(store::urgency(session.status)), statusChangedAt(session.statusChangedAt) {}
  bool before(const Urgency& other) const {
    if (rank != other.rank) return rank < other.rank;
    return statusChangedAt > other.statusChangedAt;
  }
};

// The text of the table of the sessions of `all` (or only the live ones), of the project `projectId`
// when it is given, most urgent first; or the line that says there are none.
std::string sessionTable(session::SessionService& service, bool all,
                         const std::optional<std::string>& projectId);

}  // namespace zunta::cli
