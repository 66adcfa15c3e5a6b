#pragma once
// The activity report of one period: agent and waiting time, sessions, cost and tokens with their
// breakdowns, a weekday × hour heatmap of agent time and the pull requests merged. A plain value that
// ReportService fills in.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "usage/report_period.h"
#include "usage/token_usage.h"

namespace zunta::usage {

// Row r: the calendar's weekday number r + 1 (row 0 is Sunday in the Gregorian calendar); column h: the
// hour from h:00. Seconds of agent working time.
using Heatmap = std::vector<std::vector<double>>;

struct Report {
  struct ModelCost {
    std::optional<std::string> agent;
    std::string model;  // the label: the model without "claude-", "desconhecido" without one
    double cost = 0;
    int64_t input = 0;
    int64_t output = 0;
    int64_t cacheRead = 0;
    int64_t cacheWrite = 0;
    int64_t turns = 0;  // usage rows, that is replies

    // The agent ("?" without one), "/", the model.
    std::string id() const;
    bool operator==(const ModelCost&) const = default;
  };

  struct DayValue {
    TimePoint day;       // start of the calendar day
    std::string series;  // a model label, or "Sessões"
    double value = 0;

    // The day's seconds since 1970 in shortest form with a fraction ("1730419200.0"), "-", the series.
    std::string id() const;
    bool operator==(const DayValue&) const = default;
  };

  struct ProjectTime {
    std::string project;  // the project's name, or "Sem projeto"
    double seconds = 0;
    double waitingSeconds = 0;
    int64_t sessions = 0;
    double cost = 0;

    const std::string& id() const { return project; }
    bool operator==(const ProjectTime&) const = default;
  };

  struct PR {
    std::string id;
    std::string title;  // "owner/repo #42"
    TimePoint mergedAt;

    bool operator==(const PR&) const = default;
  };

  struct PeakWindow {
    int startHour = 0;  // the window covers startHour:00 to (startHour + 3):00
    double seconds = 0;
    bool operator==(const PeakWindow&) const = default;
  };

  explicit Report(ReportPeriod period) : period(period) {}

  ReportPeriod period;
  double agentSeconds = 0;
  double waitingSeconds = 0;
  int64_t sessionsCreated = 0;
  int64_t sessionsActive = 0;  // distinct sessions with working or waiting time, measured or estimated
  double cost = 0;
  TokenUsage tokens;
  std::vector<ModelCost> costByModel;   // highest cost first
  std::vector<DayValue> costByDay;      // one series per model label
  std::vector<DayValue> tokensByDay;    // one series per model label
  std::vector<DayValue> sessionsByDay;  // one series, "Sessões"
  std::vector<ProjectTime> projects;    // most agent time first, then highest cost
  Heatmap heatmap = emptyHeatmap();
  std::vector<PR> mergedPRs;  // newest merge first

  // The entry of projects with the most seconds; the earliest among equals.
  std::optional<ProjectTime> topProject() const;
  // The three consecutive hours of the day (not across midnight) with the most agent time over all
  // weekdays; the earliest among equals; none while no hour holds time.
  std::optional<PeakWindow> peakWindow() const;
  // The heatmap row with the most time; the lowest among equals; none while no row holds time.
  std::optional<int> busiestWeekday() const;

  static Heatmap emptyHeatmap() { return Heatmap(7, std::vector<double>(24, 0.0)); }
};

}  // namespace zunta::usage
