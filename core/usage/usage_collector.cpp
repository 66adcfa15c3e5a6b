#include "usage/usage_collector.h"

#include <sys/stat.h>

#include <algorithm>
#include <unordered_set>

#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kReadOffset = R"(SELECT "offset" FROM "transcriptOffset" WHERE "path" = ?)";
constexpr std::string_view kDeleteImported =
    R"(DELETE FROM "usage" WHERE "sessionId" = ? AND "sourceKey" LIKE 'quov%')";
// An imported row that looks like the same reply: same output tokens, time within two seconds.
constexpr std::string_view kDeleteLookalikes =
    R"(DELETE FROM "usage" WHERE "sourceKey" LIKE 'quov%' AND "outputTokens" = ? AND "at" BETWEEN ? AND ?)";
constexpr size_t kKeysPerQuery = 500;
constexpr std::string_view kSaveOffset =
    R"(INSERT INTO "transcriptOffset" ("path", "offset", "updatedAt") VALUES (?, ?, ?)
       ON CONFLICT ("path") DO UPDATE SET "offset" = excluded."offset", "updatedAt" = excluded."updatedAt")";

std::optional<uint64_t> fileSize(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

// Which of the keys are stored already. The usage table has no index on its keys, so they are
// looked up in a few scans per collection rather than one scan per reply.
std::unordered_set<std::string> storedKeys(store::WriteTransaction& tx,
                                           const std::vector<std::string>& keys) {
  std::unordered_set<std::string> stored;
  for (size_t start = 0; start < keys.size(); start += kKeysPerQuery) {
    const size_t end = std::min(keys.size(), start + kKeysPerQuery);
    std::string sql = R"(SELECT "sourceKey" FROM "usage" WHERE "sourceKey" IN (?)";
    store::SqlParams params{keys[start]};
    for (size_t i = start + 1; i < end; ++i) {
      sql += ",?";
      params.emplace_back(keys[i]);
    }
    sql += ")";
    for (const auto& row : tx.query(sql, params))
      if (auto key = row.text("sourceKey")) stored.insert(std::move(*key));
  }
  return stored;
}

}  // namespace

UsageCollector::UsageCollector(store::ZuntaStore store, PriceTable prices)
    : store_(std::move(store)), prices_(std::move(prices)) {}

int64_t UsageCollector::collect(const store::Session& session) {
  return collect(session, nullptr);
}

int64_t UsageCollector::collect(const store::Session& session, const Offsets* known) {
  if (!session.nativeId) return 0;
  const auto file = ClaudeTranscript::file(*session.nativeId);
  if (!file) return 0;
  const std::string path = file->string();

  uint64_t offset = 0;
  if (known) {
    if (auto found = known->find(path); found != known->end()) offset = found->second;
  } else {
    offset = store_.read([&](store::ReadTransaction& tx) -> uint64_t {
      const auto row = tx.queryOne(kReadOffset, {path});
      if (!row) return 0;
      return static_cast<uint64_t>(std::max<int64_t>(0, row->integer("offset").value_or(0)));
    });
  }
  const auto size = fileSize(*file);
  if (!size || *size <= offset) return 0;

  const auto found = ClaudeTranscript::read(*file, offset);
  // The key check, the inserts, the removals and the offset move commit together, so two
  // collectors reading the same bytes store each reply once.
  return store_.write([&](store::WriteTransaction& tx) -> int64_t {
    int64_t inserted = 0;
    if (session.quovId) tx.execute(kDeleteImported, {session.id});
    std::vector<std::string> keys;
    for (const auto& turn : found.turns) keys.push_back("claude:" + turn.messageId);
    // The turns of one read have distinct ids, so no insert below changes this set.
    const auto stored = storedKeys(tx, keys);
    PriceMemo memo(prices_);
    for (size_t index = 0; index < found.turns.size(); ++index) {
      const auto& turn = found.turns[index];
      const std::string& key = keys[index];
      const double cost = memo.cost(turn.usage, turn.model);
      tx.execute(kDeleteLookalikes, {turn.usage.output, turn.at - 2s, turn.at + 2s});
      if (stored.contains(key)) continue;
      store::UsageRecord record;
      record.sessionId = session.id;
      record.agent = session.agent;
      record.provider = session.provider;
      record.model = turn.model;
      record.inputTokens = turn.usage.input;
      record.outputTokens = turn.usage.output;
      record.cacheRead = turn.usage.cacheRead;
      record.cacheWrite = turn.usage.cacheWrite();
      record.costUsd = cost;
      record.at = turn.at;
      record.sourceKey = key;
      tx.insert(record);
      ++inserted;
    }
    tx.execute(kSaveOffset, {path, static_cast<int64_t>(found.offset), std::chrono::system_clock::now()});
    return inserted;
  });
}

int64_t UsageCollector::collectAll() {
  // The offsets come with the sessions, so that a run over many unchanged transcripts costs
  // little more than measuring them. An offset that is older by the time its session is
  // collected only makes that collection read bytes whose replies are stored already.
  Offsets offsets;
  const auto sessions = store_.read([&](store::ReadTransaction& tx) {
    for (const auto& row : tx.query(R"(SELECT "path", "offset" FROM "transcriptOffset")"))
      offsets[row.text("path").value_or("")] =
          static_cast<uint64_t>(std::max<int64_t>(0, row.integer("offset").value_or(0)));
    return tx.fetch<store::Session>(R"(SELECT * FROM "session" WHERE "nativeId" IS NOT NULL)");
  });
  int64_t total = 0;
  for (const auto& session : sessions) total += collect(session, &offsets);
  return total;
}

}  // namespace zunta::usage
