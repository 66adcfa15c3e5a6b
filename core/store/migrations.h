#pragma once

// The schema migrations and their runner (internal to the store).

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "store/connection.h"

namespace zunta::store {

struct Migration {
  std::string identifier;
  std::function<void(Connection&)> body;
};

const std::vector<Migration>& migrations();

// Identifiers recorded in grdb_migrations; empty when the table is missing.
std::set<std::string> appliedMigrations(Connection& connection);
bool allMigrationsApplied(Connection& connection);

// Called under the write lock, before anything is written, when migrations are pending. The
// connection is in a write transaction: read from it, but back up through another connection.
using BeforeMigrating = std::function<void(Connection&)>;

// Applies the pending migrations inside one BEGIN IMMEDIATE transaction, re-reading the applied
// identifiers under the lock so concurrent openers never both migrate. Each migration runs in its own
// savepoint with foreign keys checked after it; a failing one is undone, the earlier ones are kept.
void applyMigrations(Connection& connection, const BeforeMigrating& beforeMigrating);

}  // namespace zunta::store
