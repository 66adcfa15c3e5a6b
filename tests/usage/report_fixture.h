/*
 * Each helper turns a few test arguments into one record and stores it in a write of its own, so a
 * report asked for afterwards reads it from the store. Rows refer to each other by id: a session
 * names its project, and events and usage rows name their session. The constructor adds p1, the
 * default project. Times are given as UTC text, whatever calendar the report uses.
 */
#pragma once
// A store in a temp folder with helpers that write the rows a report reads, and a fixed clock.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/sql_value.h"
#include "store/usage_records.h"
#include "store/zunta_store.h"
#include "usage/report_service.h"
#include "usage_fixture.h"

namespace zunta::usage::testing {

using store::SessionStatus;

// An instant written in UTC: "2026-06-10 10:00" or "2026-06-10 10:00:30".
inline TimePoint utc(const std::string& text) {
  // The text has to parse, since the result is dereferenced directly.
  return *store::parseDatabaseDate(text);
}

// Designated initializers must follow the order of these fields, so a test writes sessionId, at,
// model, agent, cost and then the token counts.
struct UsageRow {
  std::optional<std::string> sessionId;
  std::string at;
  std::optional<std::string> model = "claude-sonnet-4-5";
  std::optional<std::string> agent = "claude";
  double cost = 0;
  int64_t input = 0, output = 0, cacheRead = 0, cacheWrite = 0;
};

class ReportStore : public ::testing::Test {
 protected:
  ReportStore() { project("p1", "web"); }

  void project(const std::string& id, const std::string& name) {
    store_.write([&](store::WriteTransaction& tx) {
      tx.insert(store::Project{
          .id = id, .name = name, .path = "/work/" + id, .createdAt = utc("2026-01-01 00:00")});
    });
  }
  // The default creation date lies months before the June periods, so such a session doesn't raise
  // their count of created sessions.
  void session(const std::string& id, const std::string& created = "2026-01-01 00:00",
               const std::string& projectId = "p1", std::optional<std::string> quovId = std::nullopt) {
    auto row = store::Session::create({.id = id,
                                       .projectId = projectId,
                                       .name = id,
                                       .agent = "claude",
                                       .worktreePath = "/work/tree",
                                       .tmuxName = "zunta_" + id,
                                       .quovId = quovId,
                                       .createdAt = utc(created)});
    store_.write([&](store::WriteTransaction& tx) { tx.insert(row); });
  }
  // The quovId is what sets an imported session apart from one made by session().
  void imported(const std::string& id, const std::string& projectId = "p1") {
    session(id, "2026-01-01 00:00", projectId, "quov-" + id);
  }
  // An event without a status leaves the session's current status running.
  void event(const std::string& sessionId, std::optional<SessionStatus> status, const std::string& at,
             const std::string& kind = "status") {
    auto row = store::SessionEvent::create(sessionId, kind, status, std::nullopt, utc(at));
    store_.write([&](store::WriteTransaction& tx) { tx.insert(row); });
  }
  void usage(const UsageRow& r) {
    store::UsageRecord row{.sessionId = r.sessionId,
                           .agent = r.agent,
                           .model = r.model,
                           .inputTokens = r.input,
                           .outputTokens = r.output,
                           .cacheRead = r.cacheRead,
                           .cacheWrite = r.cacheWrite,
                           .costUsd = r.cost,
                           .at = utc(r.at)};
    store_.write([&](store::WriteTransaction& tx) { tx.insert(row); });
  }

  // The clock reads now when it is called, not when the service is made, so a test can move time
  // by assigning now. It captures this, so the service must not outlive the fixture.
  ReportService service(ReportCalendar calendar = ReportCalendar("UTC", "en_US")) const {
    return ReportService(store_, std::move(calendar), [this] { return now; });
  }
  Report report(const std::string& start, const std::string& end,
                ReportCalendar calendar = ReportCalendar("UTC", "en_US")) const {
    return service(std::move(calendar)).report({ReportPeriod::Kind::custom, utc(start), utc(end)});
  }

  // The order matters: paths is built from temp and store_ from paths, and destruction in reverse
  // lets the store go before its folder.
  TempFolder temp;
  foundation::ZuntaPaths paths{temp.path() / "config", temp.path() / "state dir"};
  store::ZuntaStore store_ = store::ZuntaStore::open(paths);
  TimePoint now = utc("2026-06-30 00:00");
};

}  // namespace zunta::usage::testing
