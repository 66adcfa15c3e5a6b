#include "usage/report_service.h"

#include <algorithm>
#include <unordered_set>

#include "usage/report_rows.h"
#include "usage/report_tally.h"

namespace zunta::usage {
namespace {

using store::SessionStatus;

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

// Index of the day start holding t in a list of consecutive day starts; nothing before the first.
std::optional<size_t> dayIndex(const std::vector<TimePoint>& days, TimePoint t) {
  auto after = std::upper_bound(days.begin(), days.end(), t);
  if (after == days.begin()) return std::nullopt;
  return static_cast<size_t>(after - days.begin() - 1);
}

}  // namespace

ReportService::ReportService(store::ZuntaStore store, ReportCalendar calendar, Clock now)
    : store_(std::move(store)), calendar_(std::move(calendar)), now_(std::move(now)) {
  if (!now_) now_ = [] { return std::chrono::system_clock::now(); };
}

void ReportService::addToHeatmap(Heatmap& heatmap, TimePoint from, double seconds) const {
  TimePoint cursor = from;
  double left = seconds;
  while (left > 0) {
    const auto hour = calendar_.hourOf(cursor);
    const TimePoint hourEnd = hour.start + std::chrono::hours(1);
    const double chunk = std::min(secondsBetween(cursor, hourEnd), left);
    const int row = hour.weekday - 1;
    const int column = hour.hour;
    if (row >= 0 && static_cast<size_t>(row) < heatmap.size() && column >= 0 &&
        static_cast<size_t>(column) < heatmap[row].size())
      heatmap[row][column] += chunk;
    left -= chunk;
    cursor = hourEnd;
  }
}

Report ReportService::report(const ReportPeriod& period) const {
  Report report(period);
  const std::vector<TimePoint> days = period.days(calendar_);
  ReportRows rows = readReportRows(store_, period);
  ReportTally tally(rows);

  // Sessions created, in all and per day.
  std::vector<int64_t> createdPerDay(days.size(), 0);
  for (const auto& [id, session] : rows.sessions) {
    if (!period.contains(session.createdAt)) continue;
    ++report.sessionsCreated;
    if (auto day = dayIndex(days, session.createdAt)) ++createdPerDay[*day];
  }
  for (size_t i = 0; i < days.size(); ++i)
    report.sessionsByDay.push_back({days[i], "Sessões", static_cast<double>(createdPerDay[i])});

  // Measured time: each working or waiting event lasts until the session's next status event.
  const TimePoint now = now_();
  for (const auto& [sessionId, events] : rows.statusEvents) {
    for (size_t i = 0; i < events.size(); ++i) {
      const auto status = events[i].status;
      if (status != SessionStatus::working && status != SessionStatus::waiting) continue;
      const TimePoint next = i + 1 < events.size() ? events[i + 1].at : std::min(period.end, now);
      const TimePoint from = std::max(events[i].at, period.start);
      const TimePoint to = std::min(next, period.end);
      if (to <= from) continue;
      const double t = std::min(secondsBetween(from, to), intervalCap);
      if (status == SessionStatus::working) {
        report.agentSeconds += t;
        tally.addWorking(sessionId, t);
        addToHeatmap(report.heatmap, from, t);
      } else {
        report.waitingSeconds += t;
        tally.addWaiting(sessionId, t);
      }
    }
  }

  // Estimated time of imported sessions that have no status events of their own, reply by reply.
  std::vector<const store::UsageRecord*> estimated;
  for (const auto& row : rows.usage) {
    if (!row.sessionId || rows.statusEvents.contains(*row.sessionId)) continue;
    auto session = rows.sessions.find(*row.sessionId);
    if (session != rows.sessions.end() && session->second.quovId) estimated.push_back(&row);
  }
  std::stable_sort(estimated.begin(), estimated.end(), [](const auto* a, const auto* b) {
    return *a->sessionId != *b->sessionId ? *a->sessionId < *b->sessionId : a->at < b->at;
  });
  for (size_t i = 0; i < estimated.size(); ++i) {
    const auto& row = *estimated[i];
    const bool first = i == 0 || *estimated[i - 1]->sessionId != *row.sessionId;
    const double gap = first ? estimateIsolated : secondsBetween(estimated[i - 1]->at, row.at);
    const double t = gap <= estimateGapLimit ? gap : estimateIsolated;
    report.agentSeconds += t;
    addToHeatmap(report.heatmap,
                 row.at - std::chrono::duration_cast<std::chrono::system_clock::duration>(
                              std::chrono::duration<double>(t)),
                 t);
    tally.addWorking(*row.sessionId, t);
  }
  report.sessionsActive = tally.activeSessions();

  // Cost and tokens of every usage row of the period.
  for (const auto& row : rows.usage) {
    report.cost += row.costUsd;
    report.tokens.input += row.inputTokens;
    report.tokens.output += row.outputTokens;
    report.tokens.cacheWrite5m += row.cacheWrite;
    report.tokens.cacheRead += row.cacheRead;
    auto day = dayIndex(days, row.at);
    tally.addUsage(row, day ? days[*day] : calendar_.startOfDay(row.at));
  }
  report.costByModel = tally.costByModel();
  report.costByDay = tally.costByDay();
  report.tokensByDay = tally.tokensByDay();
  report.projects = tally.projects();

  for (const auto& pr : rows.mergedPRs) report.mergedPRs.push_back(ReportTally::pullRequest(pr, period));
  return report;
}

}  // namespace zunta::usage
