/*
 * Holds plain rows that the transactions insert, update and decode from queries: the tokens and
 * cost counted for usage, and what became of a pull request.
 */
#pragma once
// What usage accounting keeps: one row per reply, and the outcome of pull requests.
#include <cstdint>
#include <optional>
#include <string>

#include "store/record_types.h"

namespace zunta::store {

struct UsageRecord {
  static constexpr std::string_view databaseTableName = "usage";

  std::optional<int64_t> id;  // set by the insert
  std::optional<std::string> sessionId;
  std::optional<std::string> agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  int64_t inputTokens = 0;
  int64_t outputTokens = 0;
  int64_t cacheRead = 0;
  int64_t cacheWrite = 0;
  double costUsd = 0;
  TimePoint at{};
  // Searched to tell which usage is stored already. Rows whose key starts with "quov" are the
  // imported ones that deleteImportedUsage and deleteImportedLookalikes remove.
  std::optional<std::string> sourceKey;
};

struct PullRequestRecord {
  static constexpr std::string_view databaseTableName = "pullRequest";

  std::string id;
  std::optional<std::string> sessionId;
  std::optional<std::string> host;
  std::optional<std::string> repoOwner;
  std::optional<std::string> repoName;
  std::optional<int64_t> number;
  std::optional<std::string> headBranch;
  std::optional<std::string> state;
  std::optional<TimePoint> createdAt;
  // Null keeps the row out of pullRequestsMergedBetween, since a null compares true with no bound.
  std::optional<TimePoint> mergedAt;
};

}  // namespace zunta::store
