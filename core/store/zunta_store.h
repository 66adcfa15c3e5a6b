#pragma once

// The database handle: opens (backs up, migrates) zunta.sqlite in the state folder and answers the shared
// reads. Copies share one connection pool (one writer behind a mutex, plus readers); the last copy closes it.
//
// Writing: every write runs inside one BEGIN IMMEDIATE transaction on the writer connection.
//
//   store.write([&](WriteTransaction& tx) {
//     auto session = tx.session(id);            // read under the write lock
//     if (!session) throw ZuntaError::notFound("sessão " + id);
//     session->status = SessionStatus::working;  // decide
//     tx.update(*session);                       // write the row fetched in this transaction
//     auto event = SessionEvent::create(id, "start", SessionStatus::working, std::nullopt, now);
//     tx.insert(event);                          // event.id now holds the new row id
//   });
//
// The callback's return value is returned; an exception rolls everything back and propagates.
// Every query is the store's own, named after what it asks (tx.queuedDependentsOf(id),
// tx.setSeenAt(id, now)); only the store and the tests write SQL.
// A write started inside another write on the same thread is refused (std::logic_error).

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "foundation/paths.h"
#include "store/record_types.h"
#include "store/sql_value.h"
#include "store/transaction.h"

namespace zunta::store {

class ConnectionPool;

// Identifiers of the migrations, in the order they run.
const std::vector<std::string>& migrationIdentifiers();

class ZuntaStore {
 public:
  // Creates the state folder, backs the database up when a migration is pending, applies the pending
  // migrations. Throws the file system's or the database's error.
  static ZuntaStore open(const foundation::ZuntaPaths& paths);
  explicit ZuntaStore(const foundation::ZuntaPaths& paths) : ZuntaStore(open(paths)) {}

  const foundation::ZuntaPaths& paths() const { return paths_; }

  // When the database at paths lacks a migration: copy it (online backup) to
  // backups/zunta-<stamp>.sqlite and keep the 5 newest "zunta-" files. True when a copy was made; a copy of
  // the same name that already exists counts as taken by another process.
  static bool backupBeforeMigrating(const foundation::ZuntaPaths& paths);

  // One read transaction (a consistent snapshot) on a reader connection.
  template <class Fn>
  auto read(Fn&& fn) const -> std::invoke_result_t<Fn&, ReadTransaction&> {
    return run<ReadTransaction>(std::forward<Fn>(fn));
  }
  // One BEGIN IMMEDIATE transaction on the writer connection; committed when fn returns.
  template <class Fn>
  auto write(Fn&& fn) const -> std::invoke_result_t<Fn&, WriteTransaction&> {
    return run<WriteTransaction>(std::forward<Fn>(fn));
  }

  // Shared reads, each one read transaction.
  std::vector<Project> projects() const;  // by name, case-insensitive localized order
  // Every project's name by its id: no order, so no collation.
  std::map<std::string, std::string> projectNames() const;
  std::optional<Project> project(std::string_view id) const;
  std::optional<Session> session(std::string_view id) const;
  // All sessions, or without stopped and exited ones; by createdAt descending.
  std::vector<Session> sessions(bool includeFinished = true) const;
  // By exact id, then exact name, then lower-cased id prefix. An empty reference finds nothing.
  Session findSession(std::string_view reference) const;
  std::vector<SessionEvent> events(std::string_view sessionId) const;  // by at ascending
  // By at descending, then id descending; empty ids: empty list; empty or absent kinds: no kind filter.
  std::vector<SessionEvent> events(const std::vector<std::string>& forSessionIds,
                                   const std::optional<std::vector<std::string>>& kinds, int64_t limit) const;
  std::vector<TeamRecord> teams(const std::optional<std::string>& projectId = std::nullopt) const;
  std::optional<TeamRecord> team(std::string_view id) const;
  TeamRecord findTeam(std::string_view reference) const;               // names compare case-insensitively
  std::vector<Session> sessionsInTeam(std::string_view teamId) const;  // orchestrator first, then createdAt
  std::vector<TeamEdgeRecord> edgesInTeam(std::string_view teamId) const;  // by createdAt
  std::vector<TeamEdgeRecord> allTeamEdges() const;                        // by createdAt

 private:
  ZuntaStore(std::shared_ptr<ConnectionPool> pool, foundation::ZuntaPaths paths)
      : pool_(std::move(pool)), paths_(std::move(paths)) {}

  void runRead(const std::function<void(ReadTransaction&)>& body) const;
  void runWrite(const std::function<void(WriteTransaction&)>& body) const;

  template <class Tx, class Fn>
  auto run(Fn&& fn) const -> std::invoke_result_t<Fn&, Tx&> {
    using Result = std::invoke_result_t<Fn&, Tx&>;
    auto call = [&](auto& runner) {
      if constexpr (std::is_void_v<Result>) {
        runner([&](Tx& tx) { fn(tx); });
      } else {
        std::optional<Result> result;
        runner([&](Tx& tx) { result.emplace(fn(tx)); });
        return std::move(*result);
      }
    };
    if constexpr (std::is_same_v<Tx, WriteTransaction>) {
      auto runner = [this](const std::function<void(WriteTransaction&)>& body) { runWrite(body); };
      return call(runner);
    } else {
      auto runner = [this](const std::function<void(ReadTransaction&)>& body) { runRead(body); };
      return call(runner);
    }
  }

  std::shared_ptr<ConnectionPool> pool_;
  foundation::ZuntaPaths paths_;
};

}  // namespace zunta::store
