/*
 * Guards typing with flock on one file per session, polled without blocking until the deadline.
 */
#include "session/typing_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include "foundation/atomic_file.h"

namespace zunta::session {

TypingLock::TypingLock(const std::filesystem::path& runDir, const std::string& sessionId) {
  try {
    foundation::makePrivateFolder(runDir);
  } catch (const std::exception&) {
    // the open below tells
  }
  const std::string file = (runDir / (sessionId + ".typing")).string();
  // Close-on-exec keeps a program started meanwhile from inheriting the descriptor and with it the
  // lock.
  fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

TypingLock::~TypingLock() {
  if (fd_ >= 0) ::close(fd_);  // lets the lock go
}

bool TypingLock::tryLock() {
  if (fd_ < 0) return true;
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    // Only a lock held elsewhere answers false; an interrupted call is retried, and other errors
    // count as taken.
    if (errno != EINTR) return errno != EWOULDBLOCK;
  }
  return true;
}

bool TypingLock::lockUntil(Clock::time_point deadline) {
  while (!tryLock()) {
    // Tested after a try, so a past deadline still gets one.
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace zunta::session
