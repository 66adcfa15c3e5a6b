// Writes of one or a few columns of a row that the caller does not read first.
#include "store/transaction.h"

namespace zunta::store {

// Values bind by position in the SQL text, so the id comes last here although it is the first
// argument; the row's updatedAt moves in the same statement.
void WriteTransaction::setNativeId(std::string_view sessionId, std::string_view nativeId, TimePoint at) {
  execute(R"(UPDATE "session" SET "nativeId" = ?, "updatedAt" = ? WHERE "id" = ?)",
          {nativeId, at, sessionId});
}

// Socket and boot are written together, so a new socket never stays paired with the boot value of
// an earlier one; an empty boot overwrites the old value too.
void WriteTransaction::setTmuxSocket(std::string_view sessionId, std::string_view socket,
                                     const std::optional<std::string>& boot) {
  execute(R"(UPDATE "session" SET "tmuxSocket" = ?, "tmuxSocketBoot" = ? WHERE "id" = ?)",
          {socket, boot, sessionId});
}

// An empty pid is written like any other value, replacing the stored one.
void WriteTransaction::setDeletingPid(std::string_view sessionId, std::optional<int64_t> pid) {
  execute(R"(UPDATE "session" SET "deletingPid" = ? WHERE "id" = ?)", {pid, sessionId});
}

// Leaves updatedAt alone, unlike setNativeId.
void WriteTransaction::setSeenAt(std::string_view sessionId, TimePoint at) {
  execute(R"(UPDATE "session" SET "seenAt" = ? WHERE "id" = ?)", {at, sessionId});
}

// Moves the session only: canvasWidth and canvasHeight keep what setCanvasFrame last stored.
void WriteTransaction::setCanvasPosition(std::string_view sessionId, double x, double y) {
  execute(R"(UPDATE "session" SET "canvasX" = ?, "canvasY" = ? WHERE "id" = ?)", {x, y, sessionId});
}

void WriteTransaction::setCanvasFrame(std::string_view sessionId, double x, double y,
                                      std::optional<double> width, std::optional<double> height) {
  // All four columns are assigned, so an empty width or height replaces the stored size instead of
  // keeping it.
  execute(
      R"(UPDATE "session" SET "canvasX" = ?, "canvasY" = ?, "canvasWidth" = ?, "canvasHeight" = ? WHERE "id" = ?)",
      {x, y, width, height, sessionId});
}

void WriteTransaction::setProjectLastUsedAt(std::string_view projectId, TimePoint at) {
  execute(R"(UPDATE "project" SET "lastUsedAt" = ? WHERE "id" = ?)", {at, projectId});
}

void WriteTransaction::setTeamUpdatedAt(std::string_view teamId, TimePoint at) {
  execute(R"(UPDATE "team" SET "updatedAt" = ? WHERE "id" = ?)", {at, teamId});
}

}  // namespace zunta::store
