#pragma once
// The replaceable store of secrets by service and account, and an in-memory store for tests and
// for logic above the real one.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "foundation/secret_value.h"

namespace zunta::foundation {

class SecretStore {
 public:
  virtual ~SecretStore() = default;

  // The stored text, or nothing when there is none; store failures throw SecretError.
  virtual std::optional<std::string> read(const std::string& service, const std::string& account) = 0;
  // Replaces the value of an existing item, or creates it.
  virtual void write(const std::string& secret, const std::string& service, const std::string& account) = 0;
  // Removing an absent item succeeds.
  virtual void remove(const std::string& service, const std::string& account) = 0;
  // Never throws: a failing read counts as absent.
  virtual bool exists(const std::string& service, const std::string& account) noexcept;
};

class InMemorySecretStore : public SecretStore {
 public:
  std::optional<std::string> read(const std::string& service, const std::string& account) override;
  void write(const std::string& secret, const std::string& service, const std::string& account) override;
  void remove(const std::string& service, const std::string& account) override;

  // Makes every later operation throw this error (nothing: work again), to exercise failure paths.
  void failWith(std::optional<SecretError> error);
  // The label given when the item was created ("Zunta: service/account").
  std::optional<std::string> label(const std::string& service, const std::string& account) const;

 private:
  struct Item {
    std::string value;
    std::string label;
  };
  void throwIfFailing() const;

  mutable std::mutex mutex_;
  std::map<std::pair<std::string, std::string>, Item> items_;
  std::optional<SecretError> failure_;
};

// "Zunta: <service>/<account>", the label of an item this program creates.
std::string secretLabel(const std::string& service, const std::string& account);

}  // namespace zunta::foundation
