#include "store/connection_pool.h"

namespace zunta::store {

namespace {
// Idle readers kept open for reuse; more may be open while many threads read at once.
constexpr size_t keptReaders = 4;
}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path file) : file_(std::move(file)) {}

Connection& ConnectionPool::writer() {
  if (!writer_) {
    auto writer = std::make_unique<Connection>(file_, Connection::Settings::store);
    writer->exec("PRAGMA journal_mode = WAL");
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
