#include "foundation/keychain_store.h"

#include "foundation/environment.h"
#include "foundation/loadable_module.h"
#include "foundation/platform.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

namespace {

// A module that cannot be loaded is a store failure like a missing bus: no plaintext fallback.
const zunta_secrets_table& module() {
  try {
    return LoadableModule::table<zunta_secrets_table>("secrets");
  } catch (const ZuntaError& error) {
    throw SecretError::keychain(-1, error.what());
  }
}

// Owns what the module answered and gives it back, wiped, when done.
struct Answer {
  zunta_secret_answer raw{ZUNTA_SECRET_FAILED, -1, {nullptr, 0}};
  const zunta_secrets_table& table;
  explicit Answer(const zunta_secrets_table& t) : table(t) {}
  ~Answer() { table.release(&raw.text); }
  std::string text() const {
    return raw.text.data ? std::string(raw.text.data, raw.text.size) : std::string();
  }
  void throwIfFailed() const {
    if (raw.outcome == ZUNTA_SECRET_FAILED) throw SecretError::keychain(raw.code, text());
  }
};

// Without a session bus the library would fail with whatever its bus code says (in English, or about
// X11); tell it plainly before asking, and before loading the module.
void requireSessionBus() {
  if (!platform::sessionBusReachable(processEnvironment())) throw SecretError::unavailable();
}

}  // namespace

std::optional<std::string> KeychainStore::read(const std::string& service, const std::string& account) {
  requireSessionBus();
  Answer answer(module());
  answer.table.read(service.c_str(), account.c_str(), &answer.raw);
  answer.throwIfFailed();
  if (answer.raw.outcome == ZUNTA_SECRET_ABSENT) return std::nullopt;
  std::string value = answer.text();
  if (!isValidUtf8(value)) return std::nullopt;
  return value;
}

void KeychainStore::write(const std::string& secret, const std::string& service, const std::string& account) {
  requireSessionBus();
  Answer answer(module());
  const std::string label = secretLabel(service, account);
  answer.table.write(secret.c_str(), secret.size(), service.c_str(), account.c_str(), label.c_str(),
                     &answer.raw);
  answer.throwIfFailed();
}

void KeychainStore::remove(const std::string& service, const std::string& account) {
  requireSessionBus();
  Answer answer(module());
  answer.table.remove(service.c_str(), account.c_str(), &answer.raw);
  answer.throwIfFailed();
}

bool KeychainStore::exists(const std::string& service, const std::string& account) noexcept {
  try {
    requireSessionBus();
    return module().exists(service.c_str(), account.c_str()) != 0;
  } catch (...) {
    return false;
  }
}

}  // namespace zunta::foundation
