#pragma once
// Builds the Report of a period from what the store holds: session creation times, status events,
// usage rows, projects and merged pull requests, read in one read transaction. Writes nothing.
//
// Agent and waiting time come from status events: a working or waiting event opens an interval up to
// the session's next status event (or now), clipped to the period and capped at 12 hours. Imported
// sessions without status events of their own are estimated from the gaps between their replies.
#include <functional>
#include <vector>

#include "store/zunta_store.h"
#include "usage/report.h"
#include "usage/report_calendar.h"
#include "usage/report_period.h"

namespace zunta::usage {

struct ReportRows;
class ReportTally;

class ReportService {
 public:
  using Clock = std::function<TimePoint()>;

  // The clock is read once per report (the end of each session's last interval); default: the system's.
  // Like its calendar, a service serves one thread at a time.
  ReportService(store::ZuntaStore store, ReportCalendar calendar, Clock now = {});

  // A store failure is thrown; no partial report.
  Report report(const ReportPeriod& period) const;

  // Adds `seconds` of working time starting at `from`, hour by hour in the calendar; nothing when
  // seconds is not positive.
  void addToHeatmap(Heatmap& heatmap, TimePoint from, double seconds) const;

  const ReportCalendar& calendar() const { return calendar_; }

  static constexpr double intervalCap = 43'200;  // seconds one status interval counts at most
  static constexpr double estimateGapLimit = 300;
  static constexpr double estimateIsolated = 60;  // a first or isolated reply of an imported session

 private:
  void countCreated(const ReportRows& rows, const std::vector<TimePoint>& days, Report& report) const;
  void countMeasured(const ReportRows& rows, TimePoint now, ReportTally& tally, Report& report) const;
  void countEstimated(const ReportRows& rows, ReportTally& tally, Report& report) const;
  void countUsage(const ReportRows& rows, const std::vector<TimePoint>& days, ReportTally& tally,
                  Report& report) const;

  store::ZuntaStore store_;
  ReportCalendar calendar_;
  Clock now_;
};

}  // namespace zunta::usage
