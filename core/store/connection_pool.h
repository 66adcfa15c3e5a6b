#pragma once

// One writer connection behind a mutex plus reader connections, all on one database file (internal).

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
  Connection& writer() { return *writer_; }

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
