/*
 * Finds which key references a secret store lacks, keeping a missing key apart from a store that
 * cannot be read.
 */
#include "key_state.h"

#include "foundation/platform.h"
#include "foundation/secret_value.h"

namespace zunta::cli {

std::string unreachableKeyState() {
  return "sem acesso ao " + foundation::platform::secretStoreName();
}

std::optional<std::vector<std::pair<std::string, std::string>>> missingKeys(
    const std::vector<std::pair<std::string, std::string>>& references, foundation::SecretStore& store) {
  std::vector<std::pair<std::string, std::string>> missing;
  for (const auto& [service, account] : references) {
    try {
      if (!store.read(service, account)) missing.emplace_back(service, account);  // the value is dropped
    } catch (const foundation::SecretError&) {
      // One failed read discards the list so far, since a partial one would pass for the full
      // answer.
      return std::nullopt;
    }
  }
  return missing;
}

}  // namespace zunta::cli
