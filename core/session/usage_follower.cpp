/*
 * Watches a session's transcript from a background thread and collects usage when its size
 * changes. run wakes at each poll, looks the file up again from time to time and gathers nearby
 * changes into one collection. lock_ guards quit_, with which end wakes the thread before joining
 * it; the loop's other state is local to run.
 */
#include "session/usage_follower.h"

#include "session/session_service.h"
#include "session/session_tools.h"
#include "store/session_record.h"
#include "usage/claude_transcript.h"
#include "usage/price_table.h"
#include "usage/usage_collector.h"

namespace zunta::session {
namespace {

using Clock = std::chrono::steady_clock;

std::optional<uint64_t> sizeOf(const std::filesystem::path& file) {
  std::error_code error;
  const auto size = std::filesystem::file_size(file, error);
  if (error) return std::nullopt;
  return static_cast<uint64_t>(size);
}

}  // namespace

int64_t collectSessionUsage(SessionService& service, const std::string& sessionId) noexcept {
  try {
    auto session = service.store().session(sessionId);
    if (!session) return 0;
    usage::UsageCollector collector(service.store(), usage::PriceTable::load(service.paths()),
                                    service.tools().host().environment());
    return collector.collect(*session);
  } catch (...) {
    return 0;
  }
}

UsageFollower::UsageFollower(SessionService& service, std::string sessionId, UsageFollowTiming timing)
    : service_(service), sessionId_(std::move(sessionId)), timing_(timing) {}

UsageFollower::~UsageFollower() {
  end();
}

void UsageFollower::start() {
  if (thread_.joinable()) return;
  quit_ = false;
  thread_ = std::thread([this] { run(); });
}

void UsageFollower::end() {
  {
    std::lock_guard guard(lock_);
    quit_ = true;
  }
  wake_.notify_all();
  // Joining waits for a collection in progress. A second call finds nothing to join, so the
  // destructor may follow stop.
  if (thread_.joinable()) thread_.join();
}

void UsageFollower::stop() {
  const bool wasRunning = thread_.joinable();
  end();
  // Comes after the join, so this last collection cannot overlap one made by the thread.
  if (wasRunning) collectSessionUsage(service_, sessionId_);
}

std::optional<std::filesystem::path> UsageFollower::transcript() const {
  try {
    auto session = service_.store().session(sessionId_);
    if (!session || !session->nativeId) return std::nullopt;
    return usage::ClaudeTranscript::file(service_.tools().host().environment(), *session->nativeId);
  } catch (...) {
    return std::nullopt;
  }
}

void UsageFollower::run() {
  std::optional<std::filesystem::path> file;
  bool lookedUp = false, growing = false;
  Clock::time_point lastLookup{}, firstGrowth{}, lastGrowth{};
  uint64_t lastSize = 0;
  for (;;) {
    {
      std::unique_lock guard(lock_);
      // The condition is tested before waiting too, so a quit set during a collection is not
      // missed.
      if (wake_.wait_for(guard, timing_.poll, [this] { return quit_; })) return;
    }
    const auto now = Clock::now();
    if (!lookedUp || now - lastLookup >= timing_.lookup) {
      auto found = transcript();
      lookedUp = true;
      lastLookup = now;
      if (found != file) lastSize = 0;  // another conversation: its file is new to this watch
      file = std::move(found);
    }
    if (!file) continue;
    const auto size = sizeOf(*file);
    if (!size) continue;
    // lastSize starts at 0, so a transcript that already has content is collected soon after the
    // watch begins.
    if (*size != lastSize) {
      lastSize = *size;
      if (!growing) firstGrowth = now;
      growing = true;
      lastGrowth = now;
    }
    // With the default times, a file that changes at every poll is collected about 1000 ms after
    // the first change seen; one that stops, about 250 ms after the last.
    if (growing && (now - lastGrowth >= timing_.quiet || now - firstGrowth >= timing_.longest)) {
      growing = false;
      collectSessionUsage(service_, sessionId_);
    }
  }
}

}  // namespace zunta::session
