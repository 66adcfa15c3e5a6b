#pragma once
// Usage that follows the transcript: while a session's agent runs, its usage is collected whenever
// the agent's Claude Code transcript grows, so each reply becomes a usage row moments after it is
// written. The turn-end hook alone lags a turn behind: Claude Code fires it before it writes the
// turn's last reply.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zunta::session {

class SessionService;

// One collection of the session's usage with the user's price table. Failures are swallowed: the
// next collection reads the same bytes again. Answers the rows inserted.
int64_t collectSessionUsage(SessionService& service, const std::string& sessionId) noexcept;

struct UsageFollowTiming {
  // How often the transcript's size is looked at.
  std::chrono::milliseconds poll{250};
  // A growth is collected once the file has been quiet this long, so a burst of lines is one
  // collection...
  std::chrono::milliseconds quiet{250};
  // ...or at the latest this long after it was first seen, while the file keeps growing.
  std::chrono::milliseconds longest{1000};
  // How often the transcript is sought again: it appears with the first message, and the session's
  // conversation id may change.
  std::chrono::milliseconds lookup{1000};
};

class UsageFollower {
 public:
  UsageFollower(SessionService& service, std::string sessionId, UsageFollowTiming timing = {});
  ~UsageFollower();  // stops, without the last collection
  UsageFollower(const UsageFollower&) = delete;
  UsageFollower& operator=(const UsageFollower&) = delete;

  void start();
  // Ends the watch, then collects once more (what the agent wrote last).
  void stop();

 private:
  void run();
  void end();
  std::optional<std::filesystem::path> transcript() const;

  SessionService& service_;
  std::string sessionId_;
  UsageFollowTiming timing_;
  std::mutex lock_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
};

}  // namespace zunta::session
