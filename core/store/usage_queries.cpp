// The usage rows' own queries: a session's totals, usage collection's offsets and keys, a report's period.
#include <algorithm>

#include "store/event_kind.h"
#include "store/event_record.h"
#include "store/transaction.h"
#include "store/usage_records.h"

namespace zunta::store {

namespace {

constexpr size_t kKeysPerQuery = 500;

// Only the status events of one session's own life count: the importer's copies of history open nothing.
const std::string kStatusEvent =
    R"("status" IS NOT NULL AND "kind" <> ')" + std::string(rawValue(EventKind::importQuov)) + "'";

uint64_t storedOffset(const Row& row) {
  return static_cast<uint64_t>(std::max<int64_t>(0, row.integer("offset").value_or(0)));
}

}  // namespace

ReadTransaction::UsageTotals ReadTransaction::usageTotals(std::string_view sessionId) {
  const auto sums = queryOne(
      R"(SELECT COUNT(*) AS "n", SUM("inputTokens") AS "i", SUM("outputTokens") AS "o",
                SUM("cacheRead") AS "r", SUM("cacheWrite") AS "w", SUM("costUsd") AS "c"
         FROM "usage" WHERE "sessionId" = ?)",
      {sessionId});
  UsageTotals totals;
  if (!sums) return totals;
  // SUM answers a real once any of its values is one.
  auto integer = [&](std::string_view column) -> int64_t {
    const auto& value = sums->at(column).storage();
    if (const auto* i = std::get_if<int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<int64_t>(*d);
    return 0;
  };
  totals.rows = integer("n");
  totals.inputTokens = integer("i");
  totals.outputTokens = integer("o");
  totals.cacheRead = integer("r");
  totals.cacheWrite = integer("w");
  const auto& cost = sums->at("c").storage();
  if (const auto* d = std::get_if<double>(&cost)) totals.costUsd = *d;
  if (const auto* i = std::get_if<int64_t>(&cost)) totals.costUsd = static_cast<double>(*i);
  return totals;
}

std::map<std::string, uint64_t> ReadTransaction::transcriptOffsets() {
  std::map<std::string, uint64_t> offsets;
  for (const auto& row : query(R"(SELECT "path", "offset" FROM "transcriptOffset")"))
    offsets[row.text("path").value_or("")] = storedOffset(row);
  return offsets;
}

uint64_t ReadTransaction::transcriptOffset(std::string_view path) {
  const auto row = queryOne(R"(SELECT "offset" FROM "transcriptOffset" WHERE "path" = ?)", {path});
  return row ? storedOffset(*row) : 0;
}

// Each key is a search of the unique index on "sourceKey" (sqlite_autoindex_usage_1, which covers the
// query); the keys go 500 to a statement, so a long list costs a few statements rather than one per key
// and stays within SQLite's bound on parameters.
std::unordered_set<std::string> ReadTransaction::storedUsageKeys(const std::vector<std::string>& keys) {
  std::unordered_set<std::string> stored;
  for (size_t start = 0; start < keys.size(); start += kKeysPerQuery) {
    const size_t end = std::min(keys.size(), start + kKeysPerQuery);
    std::string sql = R"(SELECT "sourceKey" FROM "usage" WHERE "sourceKey" IN (?)";
    SqlParams params{keys[start]};
    for (size_t i = start + 1; i < end; ++i) {
      sql += ",?";
      params.emplace_back(keys[i]);
    }
    sql += ")";
    for (const auto& row : query(sql, params))
      if (auto key = row.text("sourceKey")) stored.insert(std::move(*key));
  }
  return stored;
}

// A status set long before the period still opens an interval into it; the events before that one end
// inside history and add nothing, so they are not read.
std::vector<SessionEvent> ReadTransaction::lastStatusEventsBefore(TimePoint before) {
  return fetch<SessionEvent>(
      std::string(R"(SELECT e."id", e."sessionId", e."kind", e."status", e."at" FROM "session" s
    JOIN "event" e ON e."id" = (SELECT "id" FROM "event" WHERE "sessionId" = s."id" AND )") +
          kStatusEvent + R"( AND "at" < ?1 ORDER BY "at" DESC, "id" DESC LIMIT 1))",
      {before});
}

// In the order of the time index, which needs no sort.
std::vector<SessionEvent> ReadTransaction::statusEventsBetween(TimePoint start, TimePoint end) {
  return fetch<SessionEvent>(
      std::string(R"(SELECT "id", "sessionId", "kind", "status", "at" FROM "event" WHERE )") + kStatusEvent +
          R"( AND "at" >= ?1 AND "at" < ?2 ORDER BY "at", "id")",
      {start, end});
}

std::vector<UsageRecord> ReadTransaction::usageBetween(TimePoint start, TimePoint end) {
  return fetch<UsageRecord>(
      R"(SELECT "id", "sessionId", "agent", "model", "inputTokens", "outputTokens", "cacheRead", "cacheWrite",
           "costUsd", "at" FROM "usage" WHERE "at" >= ?1 AND "at" < ?2)",
      {start, end});
}

std::vector<PullRequestRecord> ReadTransaction::pullRequestsMergedBetween(TimePoint start, TimePoint end) {
  return fetch<PullRequestRecord>(
      R"(SELECT * FROM "pullRequest" WHERE "mergedAt" >= ?1 AND "mergedAt" < ?2 ORDER BY "mergedAt" DESC)",
      {start, end});
}

void WriteTransaction::deleteImportedUsage(std::string_view sessionId) {
  execute(R"(DELETE FROM "usage" WHERE "sessionId" = ? AND "sourceKey" LIKE 'quov%')", {sessionId});
}

void WriteTransaction::deleteImportedLookalikes(int64_t outputTokens, TimePoint from, TimePoint to) {
  execute(
      R"(DELETE FROM "usage" WHERE "sourceKey" LIKE 'quov%' AND "outputTokens" = ? AND "at" BETWEEN ? AND ?)",
      {outputTokens, from, to});
}

void WriteTransaction::saveTranscriptOffset(std::string_view path, uint64_t offset, TimePoint at) {
  execute(R"(INSERT INTO "transcriptOffset" ("path", "offset", "updatedAt") VALUES (?, ?, ?)
       ON CONFLICT ("path") DO UPDATE SET "offset" = excluded."offset", "updatedAt" = excluded."updatedAt")",
          {path, static_cast<int64_t>(offset), at});
}

}  // namespace zunta::store
