#include "store/connection_pool.h"

#include <chrono>
#include <thread>

namespace zunta::store {

namespace {
// Idle readers kept open for reuse; more may be open while many threads read at once.
constexpr size_t keptReaders = 4;
}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path file) : file_(std::move(file)) {}

namespace {

// Switching to WAL answers "database is locked" at once while another connection reads, without
// going through the busy handler: retry for as long as the busy time-out would wait.
void useWriteAheadLog(Connection& db) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(busyTimeoutMs);
  for (;;) {
    try {
      auto mode = db.query("PRAGMA journal_mode");
      if (!mode.empty() && mode.front().text("journal_mode") == "wal") return;
      db.exec("PRAGMA journal_mode = WAL");
      return;
    } catch (const DatabaseError& error) {
      bool busy = (error.code() & 0xff) == SQLITE_BUSY || (error.code() & 0xff) == SQLITE_LOCKED;
      if (!busy || std::chrono::steady_clock::now() >= deadline) throw;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
}

}  // namespace

Connection& ConnectionPool::writer() {
  if (!writer_) {
    // An idle reader has the same settings and its schema read already: a short process that reads,
    // then writes, opens one connection, not two.
    std::unique_ptr<Connection> writer;
    {
      std::lock_guard lock(readersMutex_);
      if (!idleReaders_.empty()) {
        writer = std::move(idleReaders_.back());
        idleReaders_.pop_back();
      }
    }
    if (!writer) writer = std::make_unique<Connection>(file_, Connection::Settings::store);
    useWriteAheadLog(*writer);
    writer_ = std::move(writer);
  }
  return *writer_;
}

std::unique_ptr<Connection> ConnectionPool::takeReader() {
  {
    std::lock_guard lock(readersMutex_);
    if (!idleReaders_.empty()) {
      auto reader = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return reader;
    }
  }
  return std::make_unique<Connection>(file_, Connection::Settings::store);
}

void ConnectionPool::returnReader(std::unique_ptr<Connection> reader) {
  std::lock_guard lock(readersMutex_);
  if (idleReaders_.size() < keptReaders) idleReaders_.push_back(std::move(reader));
}

}  // namespace zunta::store
