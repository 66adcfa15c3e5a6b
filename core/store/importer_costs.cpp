// Backup cost records as usage rows, and pull-request outcomes as pull-request rows.
#include <limits>

#include "store/importer_rows.h"
#include "store/usage_records.h"

namespace zunta::store {

namespace {

using Q = QuovImporter;

// Relies on the session map that importSessions fills, so that step has to run first. A row whose
// session is absent or was skipped gets nullopt and is still written, just without a session.
std::optional<std::string> mappedSession(const ImportWork& work, const nlohmann::json& row) {
  auto quovSession = Q::text(field(row, "session_id"));
  if (!quovSession) return std::nullopt;
  auto found = work.sessionMap.find(*quovSession);
  if (found == work.sessionMap.end()) return std::nullopt;
  return found->second;
}

// Addition can only overflow when both numbers have the same sign, so the sign of a tells which
// end to stop at: the largest int64 plus 1 stays the largest int64.
int64_t saturatingSum(int64_t a, int64_t b) {
  int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return a < 0 ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
}

}  // namespace

void importCostRecords(ImportWork& work, const std::vector<nlohmann::json>& rows) {
  for (const auto& row : rows) {
    if (!row.contains("id")) continue;
    auto messageId = Q::text(field(row, "message_id"));
    // The message id is preferred as the key, so two rows for message "m1" share "quov-msg:m1" and
    // count once. A row without one falls back to its own id, such as "quov:7".
    std::string sourceKey = messageId ? "quov-msg:" + *messageId : "quov:" + Q::anyText(row.at("id"));
    // Makes a repeated import add nothing. Checking before the conversions also keeps a known
    // row's bad values out of the report.
    if (work.tx.queryOne("SELECT 1 AS found FROM usage WHERE sourceKey = ?", {sourceKey})) continue;
    auto at = importedDate(work, field(row, "turn_ts"));
    // An unusable turn time falls back to the creation time, then to the import's own time. A turn
    // time that is out of range is counted even when the fallback succeeds.
    if (!at) at = importedDate(work, field(row, "created_at"));
    UsageRecord usage{.sessionId = mappedSession(work, row),
                      .agent = boundedName(work, Q::text(field(row, "agent"))),
                      .model = boundedName(work, Q::text(field(row, "model"))),
                      .inputTokens = tokenCount(work, field(row, "input_tokens")),
                      .outputTokens = tokenCount(work, field(row, "output_tokens")),
                      .cacheRead = tokenCount(work, field(row, "cache_read")),
                      .cacheWrite = saturatingSum(tokenCount(work, field(row, "cache_write_5m")),
                                                  tokenCount(work, field(row, "cache_write_1h"))),
                      .costUsd = costInDollars(work, field(row, "cost_usd")),
                      .at = at.value_or(work.now),
                      .sourceKey = sourceKey};
    work.tx.insert(usage);
    ++work.report.usageNew;
  }
}

void importPullRequests(ImportWork& work, const std::vector<nlohmann::json>& rows) {
  for (const auto& row : rows) {
    if (!row.contains("id")) continue;
    // Derived from the row's id, so the same outcome has the same id in every import.
    PullRequestRecord pullRequest{.id = "quov:" + Q::anyText(row.at("id")),
                                  .sessionId = mappedSession(work, row),
                                  .host = Q::text(field(row, "host")),
                                  .repoOwner = Q::text(field(row, "repo_owner")),
                                  .repoName = Q::text(field(row, "repo_name")),
                                  .number = importedWholeNumber(work, field(row, "pr_number")),
                                  .headBranch = Q::text(field(row, "head_branch")),
                                  .state = Q::text(field(row, "state")),
                                  .createdAt = importedDate(work, field(row, "pr_created_at")),
                                  .mergedAt = importedDate(work, field(row, "pr_merged_at"))};
    work.tx.save(pullRequest);
    // Counts every row saved, including ones from an earlier import, unlike usageNew.
    ++work.report.pullRequests;
  }
}

}  // namespace zunta::store
