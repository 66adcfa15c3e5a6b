#pragma once
// A session's event: a status it reached, or something that happened to it.
#include <cstdint>
#include <optional>
#include <string>

#include "store/event_kind.h"
#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::store {

struct SessionEvent {
  static constexpr std::string_view databaseTableName = "event";

  std::optional<int64_t> id;  // set by the insert
  std::string sessionId;
  std::string kind;
  std::optional<SessionStatus> status;
  std::optional<std::string> detail;
  TimePoint at{};

  static SessionEvent create(std::string sessionId, EventKind kind, std::optional<SessionStatus> status,
                             std::optional<std::string> detail, TimePoint at);
  // A kind that is not one of the fixed ones ("hook:<event>").
  static SessionEvent create(std::string sessionId, std::string kind, std::optional<SessionStatus> status,
                             std::optional<std::string> detail, TimePoint at);
};

}  // namespace zunta::store
