/*
 * Works out how full a conversation's context was at its last reply and what the conversation has
 * used and cost, by two routes. The quick route takes totals from the stored usage rows and reads
 * only the last turn of the transcript; without rows it turns to the full route. The full route
 * goes through a process-wide cache whose entries remember how far the transcript was read, so a
 * longer file costs only its new part. Entries are copied out and stored back under the lock,
 * while the file is read without it.
 */
#include "usage/context_summary.h"

#include <sys/stat.h>

#include <algorithm>

#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::usage {
namespace {

// A file that cannot be examined counts as 0 bytes, which summary() takes for a shrunk file if it
// had read some of it before.
uint64_t sizeOrZero(const std::filesystem::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return 0;
  return static_cast<uint64_t>(info.st_size);
}

}  // namespace

double ContextSummary::fraction() const {
  if (contextWindow <= 0) return 0;
  return std::min(1.0, static_cast<double>(contextTokens) / static_cast<double>(contextWindow));
}

std::optional<ContextSummary> ContextSummary::load(const foundation::Environment& environment,
                                                   const std::optional<std::string>& nativeId,
                                                   const PriceTable& prices) {
  if (!nativeId) return std::nullopt;
  const auto file = ClaudeTranscript::file(environment, *nativeId);
  if (!file) return std::nullopt;
  return ContextCache::shared().summary(*nativeId, *file, prices);
}

std::optional<ContextSummary> ContextSummary::quick(const foundation::Environment& environment,
                                                    const store::Session& session,
                                                    const store::ZuntaStore& store,
                                                    const PriceTable& prices) {
  if (!session.nativeId) return std::nullopt;
  const auto file = ClaudeTranscript::file(environment, *session.nativeId);
  if (!file) return std::nullopt;
  const auto last = ClaudeTranscript::lastTurn(*file);
  if (!last) return std::nullopt;

  store::ReadTransaction::UsageTotals sums;
  try {
    sums = store.read([&](store::ReadTransaction& tx) { return tx.usageTotals(session.id); });
  } catch (const std::exception&) {
    // A store that throws is treated like a session without rows.
    sums = {};
  }
  if (sums.rows < 1) return load(environment, session.nativeId, prices);

  ContextSummary summary;
  summary.model = last->model;
  summary.contextTokens = last->usage.contextTokens();
  summary.contextWindow = prices.contextWindow(last->model);
  // The stored rows keep one cache-write count: it goes whole to the 5-minute counter.
  summary.total = TokenUsage{sums.inputTokens, sums.outputTokens, sums.cacheWrite, 0, sums.cacheRead};
  // The cost is taken as stored; here the price table supplies only the context window.
  summary.cost = sums.costUsd;
  summary.turns = sums.rows;
  return summary;
}

ContextCache& ContextCache::shared() {
  static ContextCache* cache = new ContextCache;  // never released: threads may use it at exit
  return *cache;
}

std::optional<ContextSummary> ContextCache::summary(const std::string& nativeId,
                                                    const std::filesystem::path& file,
                                                    const PriceTable& prices) {
  const uint64_t size = sizeOrZero(file);
  Entry entry;
  {
    std::lock_guard guard(lock_);
    // Works on a copy so that a slow read does not hold up other conversations. Two threads may
    // read the same new part, but each adds it to its own copy and the later store replaces the
    // earlier, so nothing is counted twice.
    if (auto found = entries_.find(nativeId); found != entries_.end()) entry = found->second;
  }
  if (size < entry.size) entry = Entry{};  // shrunk or replaced: start over

  // An entry without a last turn is read again even at an unchanged size.
  if (size != entry.size || !entry.last) {
    auto found = ClaudeTranscript::read(file, entry.offset);
    PriceMemo memo(prices);
    auto turns = found.turns.begin();
    // The first new turn may continue the reply counted last: count it again with its later lines.
    if (entry.last && turns != found.turns.end() && turns->messageId == entry.last->messageId) {
      entry.total -= entry.last->usage;
      entry.cost -= memo.cost(entry.last->usage, entry.last->model);
      // The count added below includes this reply again: 5 turns, then 2 read of which the first
      // is a continuation, give 5 - 1 + 2 = 6.
      entry.turns -= 1;
    }
    for (; turns != found.turns.end(); ++turns) {
      entry.total += turns->usage;
      entry.cost += memo.cost(turns->usage, turns->model);
    }
    entry.turns += static_cast<int64_t>(found.turns.size());
    if (!found.turns.empty()) entry.last = found.turns.back();
    entry.offset = found.offset;
    // This is the size from before the read: lines appended meanwhile make the next size differ,
    // and the next call then goes on from the offset.
    entry.size = size;
    std::lock_guard guard(lock_);
    entries_[nativeId] = entry;
  }

  if (!entry.last) return std::nullopt;
  ContextSummary summary;
  summary.model = entry.last->model;
  summary.contextTokens = entry.last->usage.contextTokens();
  summary.contextWindow = prices.contextWindow(entry.last->model);
  summary.total = entry.total;
  summary.cost = entry.cost;
  summary.turns = entry.turns;
  return summary;
}

}  // namespace zunta::usage
