#include "usage/usage_collector.h"

#include <sys/stat.h>

#include <algorithm>

#include "store/session_record.h"
#include "store/usage_records.h"
#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

using namespace std::chrono_literals;

std::optional<uint64_t> fileSize(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace

UsageCollector::UsageCollector(store::ZuntaStore store, PriceTable prices,
                               foundation::Environment environment)
    : store_(std::move(store)), prices_(std::move(prices)), environment_(std::move(environment)) {}

int64_t UsageCollector::collect(const store::Session& session) {
  return collect(session, nullptr);
}

int64_t UsageCollector::collect(const store::Session& session, const Offsets* known) {
  if (!session.nativeId) return 0;
  const auto file = ClaudeTranscript::file(environment_, *session.nativeId);
  if (!file) return 0;
  const std::string path = file->string();

  uint64_t offset = 0;
  if (known) {
    if (auto found = known->find(path); found != known->end()) offset = found->second;
  } else {
    offset = store_.read([&](store::ReadTransaction& tx) { return tx.transcriptOffset(path); });
  }
  const auto size = fileSize(*file);
  if (!size || *size <= offset) return 0;

  const auto found = ClaudeTranscript::read(*file, offset);
  // The key check, the inserts, the removals and the offset move commit together, so two
  // collectors reading the same bytes store each reply once.
  return store_.write([&](store::WriteTransaction& tx) -> int64_t {
    int64_t inserted = 0;
    if (session.quovId) tx.deleteImportedUsage(session.id);
    std::vector<std::string> keys;
    for (const auto& turn : found.turns) keys.push_back("claude:" + turn.messageId);
    // The turns of one read have distinct ids, so no insert below changes this set.
    const auto stored = tx.storedUsageKeys(keys);
    PriceMemo memo(prices_);
    for (size_t index = 0; index < found.turns.size(); ++index) {
      const auto& turn = found.turns[index];
      const std::string& key = keys[index];
      const double cost = memo.cost(turn.usage, turn.model);
      tx.deleteImportedLookalikes(turn.usage.output, turn.at - 2s, turn.at + 2s);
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
    tx.saveTranscriptOffset(path, found.offset, std::chrono::system_clock::now());
    return inserted;
  });
}

int64_t UsageCollector::collectAll() {
  // The offsets come with the sessions, so that a run over many unchanged transcripts costs
  // little more than measuring them. An offset that is older by the time its session is
  // collected only makes that collection read bytes whose replies are stored already.
  Offsets offsets;
  const auto sessions = store_.read([&](store::ReadTransaction& tx) {
    offsets = tx.transcriptOffsets();
    return tx.sessionsWithNativeId();
  });
  int64_t total = 0;
  for (const auto& session : sessions) total += collect(session, &offsets);
  return total;
}

}  // namespace zunta::usage
