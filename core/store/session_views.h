#pragma once
// What listings and the reconciliation read of sessions, without the rest of their records.
#include <optional>
#include <string>
#include <string_view>

#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::store {

// What a listing shows of a session, read without the rest of its record.
// Its texts are the database's own, valid only while its row is being read.
struct SessionListing {
  static constexpr std::string_view databaseTableName = "session";

  std::string_view id;
  std::string_view projectId;
  std::string_view name;
  std::string_view agent;
  std::optional<std::string_view> provider;
  SessionStatus status = SessionStatus::queued;
  std::optional<std::string_view> statusDetail;
  TimePoint createdAt{};
  TimePoint statusChangedAt{};

  std::string shortId() const { return store::shortId(id); }
};

// What tells whether a session's tmux session is still there, read without the rest of its record.
struct LiveSession {
  static constexpr std::string_view databaseTableName = "session";

  std::string id;
  SessionStatus status = SessionStatus::starting;
  TimePoint statusChangedAt{};
  std::string tmuxServer;
  std::string tmuxName;
  std::optional<std::string> tmuxSocket;
  // The machine's boot when the socket was recorded: a socket gone since a later boot went with it.
  std::optional<std::string> tmuxSocketBoot;
};

}  // namespace zunta::store
