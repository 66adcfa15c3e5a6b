/*
 * Turns one period's stored rows into a Report. The rows are read once, then several passes add to
 * the report and to a shared ReportTally: sessions created, time measured from status events, time
 * estimated for imported sessions without them, and usage. Working time from both sources goes to
 * the agent total, the tally and the heatmap. The usage pass comes last because it also copies out
 * the tally's project sums, which must already hold the time.
 */
#include "usage/report_service.h"

#include <algorithm>
#include <cmath>

#include "store/event_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"
#include "usage/report_rows.h"
#include "usage/report_tally.h"

namespace zunta::usage {
namespace {

using store::SessionStatus;

double secondsBetween(TimePoint from, TimePoint to) {
  return std::chrono::duration<double>(to - from).count();
}

TimePoint before(TimePoint t, double seconds) {
  return t - std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds));
}

// Index of the day start holding t in a list of consecutive day starts; nothing before the first.
std::optional<size_t> dayIndex(const std::vector<TimePoint>& days, TimePoint t) {
  // With day starts at hours 0, 24 and 48, hour 30 finds 48 and steps back to index 1; hour 24
  // itself also gives 1. A time after the last start gets the last index, however late it is.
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
  // An infinite amount would never run out, so a non-finite one counts as nothing.
  double left = std::isfinite(seconds) ? seconds : 0;
  while (left > 0) {
    const auto hour = calendar_.hourOf(cursor);
    const TimePoint hourEnd = hour.start + std::chrono::hours(1);
    if (hourEnd <= cursor) break;  // a calendar that cannot place the instant
    // 3000 seconds from 10:40 put 1200 into hour 10 and the other 1800 into hour 11.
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
  const ReportRows rows = readReportRows(store_, period);
  // The tally keeps a reference to rows, so rows must outlive it.
  ReportTally tally(rows);
  countCreated(rows, days, report);
  countMeasured(rows, now_(), tally, report);
  countEstimated(rows, tally, report);
  // Only the two time passes mark sessions active, so a session with cost but no counted time is
  // left out.
  report.sessionsActive = tally.activeSessions();
  countUsage(rows, days, tally, report);
  for (const auto& pr : rows.mergedPRs) report.mergedPRs.push_back(ReportTally::pullRequest(pr, period));
  return report;
}

void ReportService::countCreated(const ReportRows& rows, const std::vector<TimePoint>& days,
                                 Report& report) const {
  std::vector<int64_t> perDay(days.size(), 0);
  for (const auto& [id, session] : rows.sessions) {
    if (!report.period.contains(session.createdAt)) continue;
    ++report.sessionsCreated;
    if (auto day = dayIndex(days, session.createdAt)) ++perDay[*day];
  }
  // Days without a new session get an entry of 0 too, so the series has no holes.
  for (size_t i = 0; i < days.size(); ++i)
    report.sessionsByDay.push_back({days[i], "Sessões", static_cast<double>(perDay[i])});
}

// Each working or waiting event lasts until the session's next status event, or now.
void ReportService::countMeasured(const ReportRows& rows, TimePoint now, ReportTally& tally,
                                  Report& report) const {
  const ReportPeriod& period = report.period;
  for (const auto& [sessionId, events] : rows.statusEvents) {
    for (size_t i = 0; i < events.size(); ++i) {
      const auto status = events[i].status;
      if (status != SessionStatus::working && status != SessionStatus::waiting) continue;
      // The last event has no successor and runs to now or the period end, whichever is earlier;
      // for a period still to come the interval is empty and skipped below.
      const TimePoint next = i + 1 < events.size() ? events[i + 1].at : std::min(period.end, now);
      const TimePoint from = std::max(events[i].at, period.start);
      const TimePoint to = std::min(next, period.end);
      if (to <= from) continue;
      // Capped after clipping: 20 hours of work inside the period count as 12, and the heatmap
      // receives the first 12.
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
}

// Imported sessions without status events of their own: each reply stands for the gap since the
// session's reply before it, or a minute when that gap is long or there is none.
void ReportService::countEstimated(const ReportRows& rows, ReportTally& tally, Report& report) const {
  std::vector<const store::UsageRecord*> replies;
  for (const auto& row : rows.usage) {
    // Sessions with status events belong to countMeasured; estimating them too would count their
    // time twice.
    if (!row.sessionId || rows.statusEvents.contains(*row.sessionId)) continue;
    auto session = rows.sessions.find(*row.sessionId);
    if (session != rows.sessions.end() && session->second.quovId) replies.push_back(&row);
  }
  // Puts a session's replies side by side in time order, which the gap to the previous element
  // below depends on.
  std::stable_sort(replies.begin(), replies.end(), [](const auto* a, const auto* b) {
    return *a->sessionId != *b->sessionId ? *a->sessionId < *b->sessionId : a->at < b->at;
  });
  for (size_t i = 0; i < replies.size(); ++i) {
    const auto& row = *replies[i];
    const bool first = i == 0 || *replies[i - 1]->sessionId != *row.sessionId;
    // Replies at seconds 0, 200 and 900 count 60, 200 and 60: the last gap, 700, is over the limit
    // of 300.
    const double gap = first ? estimateIsolated : secondsBetween(replies[i - 1]->at, row.at);
    const double t = gap <= estimateGapLimit ? gap : estimateIsolated;
    report.agentSeconds += t;
    // The time leads up to the reply, so it is placed before it and may begin ahead of the
    // period's start.
    addToHeatmap(report.heatmap, before(row.at, t), t);
    tally.addWorking(*row.sessionId, t);
  }
}

void ReportService::countUsage(const ReportRows& rows, const std::vector<TimePoint>& days, ReportTally& tally,
                               Report& report) const {
  for (const auto& row : rows.usage) {
    report.cost += row.costUsd;
    report.tokens.input += row.inputTokens;
    report.tokens.output += row.outputTokens;
    report.tokens.cacheWrite5m += row.cacheWrite;  // a row keeps its cache writes as one number
    report.tokens.cacheRead += row.cacheRead;
    auto day = dayIndex(days, row.at);
    tally.addUsage(row, day ? days[*day] : calendar_.startOfDay(row.at));
  }
  report.costByModel = tally.costByModel();
  report.costByDay = tally.costByDay();
  report.tokensByDay = tally.tokensByDay();
  report.projects = tally.projects();
}

}  // namespace zunta::usage
