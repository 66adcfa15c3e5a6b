#pragma once
// What the key columns of `providers` and `mcp` say about the Keychain references of an entry.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/secret_store.h"

namespace zunta::cli {

// The cell for a store that could not be read at all (no bus, no secret service, a store error): the
// keys may well be there, so it never says they are missing.
std::string unreachableKeyState();

// Which of the references (service, account) the store lacks, in their order; none when the store
// cannot be read.
std::optional<std::vector<std::pair<std::string, std::string>>> missingKeys(
    const std::vector<std::pair<std::string, std::string>>& references, foundation::SecretStore& store);

}  // namespace zunta::cli
