#pragma once
// The running sums of one report: per project name, per agent and model, per day and model
// (internal to the report builder).
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "usage/report.h"
#include "usage/report_rows.h"

namespace zunta::usage {

class ReportTally {
 public:
  explicit ReportTally(const ReportRows& rows) : rows_(rows) {}

  // The session's project name, or "Sem projeto" for a session or project that was not read.
  const std::string& projectName(const std::string& sessionId) const;

  void addWorking(const std::string& sessionId, double seconds);
  void addWaiting(const std::string& sessionId, double seconds);
  int64_t activeSessions() const { return static_cast<int64_t>(active_.size()); }

  // One usage row: its model entry, its (day, label) pair and its project's cost.
  void addUsage(const store::UsageRecord& row, TimePoint day);

  std::vector<Report::ModelCost> costByModel() const;  // highest cost first, equal costs in first-seen order
  std::vector<Report::DayValue> costByDay() const;     // by day, then label
  std::vector<Report::DayValue> tokensByDay() const;
  std::vector<Report::ProjectTime> projects() const;  // most seconds first, then highest cost

  // The model's label: "claude-" removed wherever it occurs, "desconhecido" without a model.
  static std::string modelLabel(const std::optional<std::string>& model);
  static Report::PR pullRequest(const store::PullRequestRecord& record, const ReportPeriod& period);

 private:
  struct ProjectSums {
    double seconds = 0;
    double waitingSeconds = 0;
    std::set<std::string> sessions;
    double cost = 0;
  };
  struct DaySums {
    double cost = 0;
    double tokens = 0;
  };

  ProjectSums& timeOf(const std::string& sessionId);

  const ReportRows& rows_;
  std::map<std::string, ProjectSums> projects_;
  std::unordered_set<std::string> active_;
  std::vector<Report::ModelCost> models_;
  std::unordered_map<std::string, size_t> modelIndex_;  // by model key
  std::map<std::pair<TimePoint, std::string>, DaySums> days_;
};

}  // namespace zunta::usage
