#include "usage/report_rows.h"

#include <algorithm>

#include "store/event_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"

namespace zunta::usage {
ReportRows readReportRows(const store::ZuntaStore& store, const ReportPeriod& period) {
  // A period that ends before it starts reads nothing from before its end either.
  const TimePoint before = std::min(period.start, period.end);
  return store.read([&](store::ReadTransaction& tx) {
    ReportRows rows;
    for (auto& [id, name] : tx.projectNames()) rows.projectNames.emplace(id, std::move(name));
    for (auto& session : tx.sessions()) rows.sessions.emplace(session.id, std::move(session));
    // Grouping by session keeps each group in time order.
    for (auto& event : tx.lastStatusEventsBefore(before))
      rows.statusEvents[event.sessionId].push_back(std::move(event));
    for (auto& event : tx.statusEventsBetween(period.start, period.end))
      rows.statusEvents[event.sessionId].push_back(std::move(event));
    rows.usage = tx.usageBetween(period.start, period.end);
    rows.mergedPRs = tx.pullRequestsMergedBetween(period.start, period.end);
    return rows;
  });
}

}  // namespace zunta::usage
