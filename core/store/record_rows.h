#pragma once

// Records to table rows and back (internal to the store). Columns are found by name, so rows of older
// schemas and extra columns decode; a missing or NULL non-optional column is a DatabaseError naming it.

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "store/record_types.h"
#include "store/sql_value.h"

namespace zunta::store {

class RowDecoder {
 public:
  RowDecoder(sqlite3_stmt* stmt, std::string_view table) : stmt_(stmt), table_(table) {}
  // Called before each row; the first row learns where each named column sits.
  void startRow() {
    cursor_ = 0;
    learning_ = !learned_;
  }
  void finishRow() { learned_ = true; }

  std::string text(const char* column);
  std::optional<std::string> optionalText(const char* column);
  // The same texts without a copy; they hold until the next row.
  std::string_view textView(const char* column);
  std::optional<std::string_view> optionalTextView(const char* column);
  int64_t integer(const char* column);
  std::optional<int64_t> optionalInteger(const char* column);
  std::optional<double> optionalReal(const char* column);
  double real(const char* column);
  bool boolean(const char* column);
  TimePoint date(const char* column);
  std::optional<TimePoint> optionalDate(const char* column);
  SessionStatus status(const char* column);
  std::optional<SessionStatus> optionalStatus(const char* column);
  TeamEdgeKind edgeKind(const char* column);
  std::optional<TeamEdgeDirection> optionalDirection(const char* column);

 private:
  int index(const char* column) {
    if (!learning_) return order_[cursor_++];  // every row after the first
    return learn(column);
  }
  int learn(const char* column);
  int required(const char* column, int& type);
  [[noreturn]] void fail(const char* column, std::string_view why) const;

  sqlite3_stmt* stmt_;
  std::string_view table_;
  std::vector<int> order_;
  size_t cursor_ = 0;
  bool learning_ = true;
  bool learned_ = false;
};

Project decodeProject(RowDecoder& row);
Session decodeSession(RowDecoder& row);
LiveSession decodeLiveSession(RowDecoder& row);
// Its texts hold until the next row.
SessionListing decodeSessionListing(RowDecoder& row);
SessionEvent decodeEvent(RowDecoder& row);
UsageRecord decodeUsage(RowDecoder& row);
PullRequestRecord decodePullRequest(RowDecoder& row);
TeamRecord decodeTeam(RowDecoder& row);
TeamEdgeRecord decodeTeamEdge(RowDecoder& row);

// Every column of a record in declaration order, as bound values; the key column first.
using RowColumns = std::vector<std::pair<const char*, SqlValue>>;
RowColumns encodeRow(const Project& r);
RowColumns encodeRow(const Session& r);
RowColumns encodeRow(const SessionEvent& r);
RowColumns encodeRow(const UsageRecord& r);
RowColumns encodeRow(const PullRequestRecord& r);
RowColumns encodeRow(const TeamRecord& r);
RowColumns encodeRow(const TeamEdgeRecord& r);

}  // namespace zunta::store
