/*
 * Holds secrets in a map keyed by service and account, behind one mutex, with an optional error
 * that makes read, write and remove throw before they touch the map.
 */
#include "foundation/secret_store.h"

namespace zunta::foundation {

// Asks the virtual read(), so it works for any store. The catch-all is needed because an exception
// leaving a noexcept function ends the program.
bool SecretStore::exists(const std::string& service, const std::string& account) noexcept {
  try {
    return read(service, account).has_value();
  } catch (...) {
    return false;
  }
}

std::string secretLabel(const std::string& service, const std::string& account) {
  return "Zunta: " + service + "/" + account;
}

// The caller must already hold mutex_, which is not recursive. A copy is thrown, so the error
// stays set for later calls.
void InMemorySecretStore::throwIfFailing() const {
  if (failure_) throw *failure_;
}

std::optional<std::string> InMemorySecretStore::read(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  throwIfFailing();
  auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second.value;
}

void InMemorySecretStore::write(const std::string& secret, const std::string& service,
                                const std::string& account) {
  std::lock_guard lock(mutex_);
  throwIfFailing();
  // An existing item keeps its label and only its value changes.
  auto [item, created] = items_.try_emplace({service, account});
  if (created) item->second.label = secretLabel(service, account);
  item->second.value = secret;
}

void InMemorySecretStore::remove(const std::string& service, const std::string& account) {
  std::lock_guard lock(mutex_);
  throwIfFailing();
  items_.erase({service, account});
}

void InMemorySecretStore::failWith(std::optional<SecretError> error) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(error);
}

// Ignores a set failure, so labels can still be inspected while the other operations throw.
std::optional<std::string> InMemorySecretStore::label(const std::string& service,
                                                      const std::string& account) const {
  std::lock_guard lock(mutex_);
  auto found = items_.find({service, account});
  if (found == items_.end()) return std::nullopt;
  return found->second.label;
}

}  // namespace zunta::foundation
