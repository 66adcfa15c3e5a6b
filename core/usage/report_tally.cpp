/*
 * Adds up time, cost and tokens while a report is built and hands them over as ordered lists. Time
 * reaches a project by way of timeOf, which also marks the session active; usage adds to the
 * model, day and project sums without doing so. Projects are keyed by the name found through the
 * session, so two projects of the same name share one sum.
 */
#include "usage/report_tally.h"

#include <algorithm>

#include "store/usage_records.h"

namespace zunta::usage {

// The reference points into the rows or at a static string, so it stays valid as long as the rows
// do.
const std::string& ReportTally::projectName(const std::string& sessionId) const {
  static const std::string none = "Sem projeto";
  auto session = rows_.sessions.find(sessionId);
  if (session == rows_.sessions.end()) return none;
  auto project = rows_.projectNames.find(session->second.projectId);
  return project == rows_.projectNames.end() ? none : project->second;
}

ReportTally::ProjectSums& ReportTally::timeOf(const std::string& sessionId) {
  ProjectSums& sums = projects_[projectName(sessionId)];
  // A set, so a session that both worked and waited counts once.
  sums.sessions.insert(sessionId);
  active_.insert(sessionId);
  return sums;
}

void ReportTally::addWorking(const std::string& sessionId, double seconds) {
  timeOf(sessionId).seconds += seconds;
}

void ReportTally::addWaiting(const std::string& sessionId, double seconds) {
  timeOf(sessionId).waitingSeconds += seconds;
}

std::string ReportTally::modelLabel(const std::optional<std::string>& model) {
  std::string label = model.value_or("desconhecido");
  static const std::string prefix = "claude-";
  // The search resumes where the text was cut, so "claude-claude-x" loses both and ends as "x".
  for (size_t at = label.find(prefix); at != std::string::npos; at = label.find(prefix, at))
    label.erase(at, prefix.size());
  return label;
}

void ReportTally::addUsage(const store::UsageRecord& row, TimePoint day) {
  std::string label = modelLabel(row.model);
  Report::ModelCost entry{row.agent, label};
  // The index stored is the slot push_back fills next; positions stay valid when models_ grows,
  // where pointers might not.
  auto [found, added] = modelIndex_.try_emplace(entry.id(), models_.size());
  if (added) models_.push_back(std::move(entry));
  Report::ModelCost& model = models_[found->second];
  model.cost += row.costUsd;
  model.input += row.inputTokens;
  model.output += row.outputTokens;
  model.cacheRead += row.cacheRead;
  model.cacheWrite += row.cacheWrite;
  model.turns += 1;

  // Cache reads stay out of the day's tokens: they would drown what was written and produced.
  DaySums& sums = days_[{day, std::move(label)}];
  sums.cost += row.costUsd;
  sums.tokens += static_cast<double>(row.inputTokens + row.outputTokens + row.cacheWrite);

  // Cost without a known session joins no project, so the projects' costs can sum to less than the
  // report's.
  if (row.sessionId && rows_.sessions.contains(*row.sessionId))
    projects_[projectName(*row.sessionId)].cost += row.costUsd;
}

std::vector<Report::ModelCost> ReportTally::costByModel() const {
  std::vector<Report::ModelCost> sorted = models_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.cost > b.cost; });
  return sorted;
}

std::vector<Report::DayValue> ReportTally::costByDay() const {
  std::vector<Report::DayValue> values;
  for (const auto& [key, sums] : days_) values.push_back({key.first, key.second, sums.cost});
  return values;
}

std::vector<Report::DayValue> ReportTally::tokensByDay() const {
  std::vector<Report::DayValue> values;
  for (const auto& [key, sums] : days_) values.push_back({key.first, key.second, sums.tokens});
  return values;
}

std::vector<Report::ProjectTime> ReportTally::projects() const {
  std::vector<Report::ProjectTime> list;
  for (const auto& [name, sums] : projects_)
    list.push_back(
        {name, sums.seconds, sums.waitingSeconds, static_cast<int64_t>(sums.sessions.size()), sums.cost});
  std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
    return a.seconds != b.seconds ? a.seconds > b.seconds : a.cost > b.cost;
  });
  return list;
}

Report::PR ReportTally::pullRequest(const store::PullRequestRecord& record, const ReportPeriod& period) {
  std::string repository;
  bool joined = false;
  for (const auto* part : {&record.repoOwner, &record.repoName}) {
    if (!*part) continue;
    repository += (joined ? "/" : "") + **part;
    joined = true;
  }
  // Owner "a", name "b" and number 7 give "a/b #7"; without an owner it is "b #7", and a missing
  // number shows as #0.
  return {record.id, repository + " #" + std::to_string(record.number.value_or(0)),
          record.mergedAt.value_or(period.start)};
}

}  // namespace zunta::usage
