#pragma once
// The system's secret store: the Secret Service (through libsecret, in the zunta-secrets module), items keyed
// by the attributes `service` and `account`. No bus or no keyring is a SecretError; there is no plaintext
// fallback.
#include "foundation/secret_store.h"

namespace zunta::foundation {

class KeychainStore : public SecretStore {
 public:
  KeychainStore() = default;

  std::optional<std::string> read(const std::string& service, const std::string& account) override;
  void write(const std::string& secret, const std::string& service, const std::string& account) override;
  void remove(const std::string& service, const std::string& account) override;
  bool exists(const std::string& service, const std::string& account) noexcept override;
};

}  // namespace zunta::foundation
