#include "session/start_record.h"

#include "session/session_service.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

using store::SessionStatus;

StartRecord::StartRecord(SessionService& service, std::string sessionId, std::chrono::milliseconds retry)
    : service_(service), sessionId_(std::move(sessionId)), retry_(retry) {}

StartRecord::~StartRecord() {
  stop();
}

void StartRecord::nativeId(const std::string& id) {
  try {
    service_.status().setNativeId(sessionId_, id);
    return;
  } catch (const std::exception&) {
  }
  std::lock_guard guard(lock_);
  owedId_ = id;
  startRetrying();
}

void StartRecord::status(SessionStatus status, store::EventKind kind) {
  try {
    service_.status().transition(sessionId_, status, kind, std::nullopt, std::nullopt);
    return;
  } catch (const std::exception&) {
  }
  // Where it stands now; a read goes through where a write does not, and a session not read is
  // taken as still starting.
  SessionStatusMachine::Stored since{SessionStatus::starting, std::nullopt};
  try {
    if (auto current = service_.store().session(sessionId_)) since = {current->status, current->statusDetail};
  } catch (const std::exception&) {
  }
  std::lock_guard guard(lock_);
  owedStatus_ = OwedStatus{status, kind, since};
  startRetrying();
}

bool StartRecord::owes() const {
  std::lock_guard guard(lock_);
  return owedId_ || owedStatus_;
}

void StartRecord::stop() {
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
    owedId_.reset();
    owedStatus_.reset();
  }
  wake_.notify_all();
  if (worker_.joinable()) worker_.join();
}

void StartRecord::startRetrying() {
  if (stopped_ || retrying_) return;
  if (worker_.joinable()) worker_.join();  // one that found nothing more to write, on its way out
  retrying_ = true;
  worker_ = std::thread([this] { retryLoop(); });
}

void StartRecord::retryLoop() {
  std::unique_lock guard(lock_);
  for (;;) {
    wake_.wait_for(guard, retry_, [this] { return stopped_; });
    if (stopped_) break;
    std::optional<std::string> id = owedId_;
    std::optional<OwedStatus> owed = owedStatus_;
    guard.unlock();
    // The writes wait for the store's own lock: never while holding this one.
    bool idWritten = false, statusSettled = false;
    if (id) {
      try {
        service_.status().setNativeId(sessionId_, *id);
        idWritten = true;
      } catch (const std::exception&) {
      }
    }
    if (owed) {
      try {
        service_.status().transitionFrom(sessionId_, owed->since, owed->status, owed->kind, std::nullopt);
        statusSettled = true;  // written, or the session has moved on meanwhile
      } catch (const std::exception&) {
      }
    }
    guard.lock();
    if (idWritten && owedId_ == id) owedId_.reset();
    if (statusSettled && owedStatus_ && owed && owedStatus_->status == owed->status &&
        owedStatus_->kind == owed->kind)
      owedStatus_.reset();
    if (!owedId_ && !owedStatus_) break;
  }
  retrying_ = false;
}

}  // namespace zunta::session
