#pragma once
// What one start of the agent owes the store: the conversation id chosen for it and the start status.
// A write the store refuses (a full disk) is tried again on a thread of its own until it goes through,
// so that a session leaves starting once writes succeed again. A start status owed since a moment
// when the session stood in some status is written only while it still stands there: a newer report
// (the agent's hooks, the watcher) knows better.
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "session/status_machine.h"
#include "store/event_kind.h"
#include "store/session_status.h"

namespace zunta::session {

class SessionService;

class StartRecord final {
 public:
  StartRecord(SessionService& service, std::string sessionId, std::chrono::milliseconds retry);
  ~StartRecord();  // stop()
  StartRecord(const StartRecord&) = delete;
  StartRecord& operator=(const StartRecord&) = delete;

  // Stores the conversation id now, or later.
  void nativeId(const std::string& id);
  // Records the start status now, or later while the session stands where it stood at this call.
  void status(store::SessionStatus status, store::EventKind kind);
  // Gives up what is still owed (the agent has ended) and waits for the retrying thread.
  void stop();
  // Whether anything is still owed.
  bool owes() const;

 private:
  struct OwedStatus {
    store::SessionStatus status;
    store::EventKind kind;
    SessionStatusMachine::Stored since;
  };
  void retryLoop();
  // With the lock held: a thread that retries, unless one does already.
  void startRetrying();

  SessionService& service_;
  std::string sessionId_;
  std::chrono::milliseconds retry_;
  mutable std::mutex lock_;
  std::condition_variable wake_;
  std::optional<std::string> owedId_;
  std::optional<OwedStatus> owedStatus_;
  bool stopped_ = false;
  bool retrying_ = false;
  std::thread worker_;
};

}  // namespace zunta::session
