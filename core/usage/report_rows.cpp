#include "usage/report_rows.h"

#include <algorithm>

#include "store/event_kind.h"

namespace zunta::usage {
namespace {

// Only the status events of one session's own life count: the importer's copies of history open nothing.
const std::string kStatusEvent = R"("status" IS NOT NULL AND "kind" <> ')" +
                                 std::string(store::rawValue(store::EventKind::importQuov)) + "'";

// Per session, its last status event before a bound. A status set long before the period still opens an
// interval into it; the events before that one end inside history and add nothing, so they are not read.
std::string lastBeforeSql() {
  return std::string(R"(SELECT e."id", e."sessionId", e."kind", e."status", e."at" FROM "session" s
    JOIN "event" e ON e."id" = (SELECT "id" FROM "event" WHERE "sessionId" = s."id" AND )") +
         kStatusEvent + R"( AND "at" < ?1 ORDER BY "at" DESC, "id" DESC LIMIT 1))";
}

// In the order of the time index, which needs no sort; grouping by session keeps that order.
std::string insideSql() {
  return std::string(R"(SELECT "id", "sessionId", "kind", "status", "at" FROM "event" WHERE )") +
         kStatusEvent + R"( AND "at" >= ?1 AND "at" < ?2 ORDER BY "at", "id")";
}

}  // namespace

ReportRows readReportRows(const store::ZuntaStore& store, const ReportPeriod& period) {
  // A period that ends before it starts reads nothing from before its end either.
  const TimePoint before = std::min(period.start, period.end);
  return store.read([&](store::ReadTransaction& tx) {
    ReportRows rows;
    for (const auto& row : tx.query(R"(SELECT "id", "name" FROM "project")"))
      rows.projectNames.emplace(row.text("id").value_or(""), row.text("name").value_or(""));
    for (auto& session : tx.fetch<store::Session>(R"(SELECT * FROM "session")"))
      rows.sessions.emplace(session.id, std::move(session));
    for (auto& event : tx.fetch<store::SessionEvent>(lastBeforeSql(), {before}))
      rows.statusEvents[event.sessionId].push_back(std::move(event));
    for (auto& event : tx.fetch<store::SessionEvent>(insideSql(), {period.start, period.end}))
      rows.statusEvents[event.sessionId].push_back(std::move(event));
    rows.usage = tx.fetch<store::UsageRecord>(
        R"(SELECT "id", "sessionId", "agent", "model", "inputTokens", "outputTokens", "cacheRead", "cacheWrite",
           "costUsd", "at" FROM "usage" WHERE "at" >= ?1 AND "at" < ?2)",
        {period.start, period.end});
    rows.mergedPRs = tx.fetch<store::PullRequestRecord>(
        R"(SELECT * FROM "pullRequest" WHERE "mergedAt" >= ?1 AND "mergedAt" < ?2 ORDER BY "mergedAt" DESC)",
        {period.start, period.end});
    return rows;
  });
}

}  // namespace zunta::usage
