#pragma once

// Copies of the database taken before migrating (internal to the store).

#include <filesystem>

#include "foundation/paths.h"
#include "store/connection.h"

namespace zunta::store {

// "zunta-2026-12-17T08-28-26Z.sqlite" for the current second, UTC.
std::string backupFileName();

// Online backup of the connection's main database into backups/<backupFileName()>, then keeps the 5 newest
// "zunta-" entries. False when a copy of that name exists already (another process just took it).
bool backupDatabase(Connection& source, const foundation::ZuntaPaths& paths);

}  // namespace zunta::store
