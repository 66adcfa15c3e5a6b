#pragma once
// What one report reads from the store, in one read transaction (internal to the report builder).
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "store/event_record.h"
#include "store/session_record.h"
#include "store/usage_records.h"
#include "store/zunta_store.h"
#include "usage/report_period.h"

namespace zunta::usage {

struct ReportRows {
  std::unordered_map<std::string, std::string> projectNames;  // by project id
  std::unordered_map<std::string, store::Session> sessions;   // by session id
  // Per session, by time: its last status event before the period, then its status events inside it
  // (the importer's own events left out). A session with any status event before the period end has a
  // group.
  std::map<std::string, std::vector<store::SessionEvent>> statusEvents;
  std::vector<store::UsageRecord> usage;            // the period's rows, with or without a session
  std::vector<store::PullRequestRecord> mergedPRs;  // merged in the period, newest first
};

ReportRows readReportRows(const store::ZuntaStore& store, const ReportPeriod& period);

}  // namespace zunta::usage
