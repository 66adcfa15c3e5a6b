#pragma once

// One writer connection behind a mutex plus reader connections, all on one database file (internal).
// Connections open lazily: a hook process that reads one row pays for one connection, and one that
// then writes makes its idle reader the writer.

#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "store/connection.h"

namespace zunta::store {

class ConnectionPool {
 public:
  explicit ConnectionPool(std::filesystem::path file);

  const std::filesystem::path& file() const { return file_; }
  std::mutex& writerMutex() { return writerMutex_; }
  // Opened on first use (a process that only reads never opens it); call with writerMutex held.
  Connection& writer();

  std::unique_ptr<Connection> takeReader();
  void returnReader(std::unique_ptr<Connection> reader);

 private:
  std::filesystem::path file_;
  std::mutex writerMutex_;
  std::unique_ptr<Connection> writer_;
  std::mutex readersMutex_;
  std::vector<std::unique_ptr<Connection>> idleReaders_;
};

}  // namespace zunta::store
