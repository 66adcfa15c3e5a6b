#pragma once
// One text at a time into a session's pane, across processes: a file lock in the state's run folder,
// held from the first key of a text to its last Enter, so that texts sent at the same moment arrive
// one by one, each with its own Enter.
#include <chrono>
#include <filesystem>
#include <string>

namespace zunta::session {

class TypingLock {
 public:
  using Clock = std::chrono::steady_clock;

  // <runDir>/<session id>.typing, made 0600 (its folder 0700) when missing; not locked yet.
  TypingLock(const std::filesystem::path& runDir, const std::string& sessionId);
  ~TypingLock();
  TypingLock(const TypingLock&) = delete;
  TypingLock& operator=(const TypingLock&) = delete;

  // Takes the lock at once when nobody holds it.
  bool tryLock();
  // Takes it, waiting for another holder until `deadline`: false when that passes first. A lock file
  // that cannot be made (a full disk, a read-only state folder) locks nothing and is taken at once:
  // the text still goes.
  bool lockUntil(Clock::time_point deadline);

 private:
  int fd_ = -1;
};

}  // namespace zunta::session
