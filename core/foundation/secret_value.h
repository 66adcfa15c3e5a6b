#pragma once
// A configuration value that may name a secret instead of holding it: a literal, a keychain item
// ("keychain:<service>/<account>") or an environment variable ("env:<VAR>").
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/environment.h"

namespace zunta::foundation {

class SecretStore;

// Failure of the secret store or of resolving a reference.
class SecretError : public std::runtime_error {
 public:
  enum class Kind { keychain, missing, unavailable };

  // A store failure; `systemMessage` is the platform's text for the status (may be empty). A failure
  // that says no secret service answers on the bus is `unavailable`.
  static SecretError keychain(std::int32_t status, const std::string& systemMessage = "");
  // No session bus, or no secret service on it: "Nenhum serviço de segredos disponível (D-Bus)".
  static SecretError unavailable();
  // A reference ("service/account") that resolved to no value.
  static SecretError missing(std::string reference);

  Kind kind() const { return kind_; }
  std::int32_t status() const { return status_; }
  const std::string& reference() const { return reference_; }

  bool operator==(const SecretError& other) const {
    return kind_ == other.kind_ && status_ == other.status_ && reference_ == other.reference_;
  }

 private:
  SecretError(Kind kind, std::int32_t status, std::string reference, const std::string& message);

  Kind kind_;
  std::int32_t status_ = 0;
  std::string reference_;
};

class SecretValue {
 public:
  enum class Kind { literal, keychain, environment };

  static SecretValue literal(std::string value);
  static SecretValue keychain(std::string service, std::string account);
  static SecretValue environment(std::string name);

  // The text as written in a configuration file or typed by the user; a malformed "keychain:" or
  // "env:" reference throws config::ConfigError::invalidSecretRef with the whole text.
  static SecretValue parse(std::string_view text);

  Kind kind() const { return kind_; }
  // The literal's value or the variable's name.
  const std::string& text() const { return first_; }
  const std::string& service() const { return first_; }
  const std::string& account() const { return second_; }

  bool isSecret() const { return kind_ != Kind::literal; }
  // The readable form: never the referenced secret, only the reference.
  std::string description() const;

  // A literal gives its text; a variable its value in `environment`, or "" when unset; a keychain item
  // the store's value, or SecretError::missing when there is none. Store errors pass through.
  std::string resolve(SecretStore& store, const Environment& environment) const;

  bool operator==(const SecretValue&) const = default;

 private:
  SecretValue(Kind kind, std::string first, std::string second)
      : kind_(kind), first_(std::move(first)), second_(std::move(second)) {}

  Kind kind_;
  std::string first_;
  std::string second_;
};

}  // namespace zunta::foundation
