/*
 * Turns configuration text into a literal, a keychain reference or an environment reference, and
 * later into the actual value. parse() only checks the form; the store and the environment are
 * first consulted in resolve(), so a well-formed reference to an absent item shows up only there.
 * The SecretError factories build the user's messages along with the kind, status and reference
 * that callers can compare.
 */
#include "foundation/secret_value.h"

#include "foundation/config_error.h"
#include "foundation/platform.h"
#include "foundation/secret_store.h"

namespace zunta::foundation {

namespace {

// substr() clamps to the text's length, so a text shorter than the prefix simply compares unequal.
bool startsWith(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

}  // namespace

SecretError::SecretError(Kind kind, std::int32_t status, std::string reference, const std::string& message)
    : std::runtime_error(message), kind_(kind), status_(status), reference_(std::move(reference)) {}

SecretError SecretError::keychain(std::int32_t status, const std::string& systemMessage) {
  // The bus answers in its own words, untranslated, that nobody owns or can start the secret service's
  // name ("The name org.freedesktop.secrets was not provided by any .service files").
  if (systemMessage.find("org.freedesktop.secrets") != std::string::npos) return unavailable();
  // With no system text the number stands in: status 5 gives "código 5".
  std::string text = systemMessage.empty() ? "código " + std::to_string(status) : systemMessage;
  return {Kind::keychain, status, {}, "Erro no " + platform::secretStoreName() + ": " + text};
}

SecretError SecretError::unavailable() {
  return {Kind::unavailable, 0, {}, "Nenhum serviço de segredos disponível (D-Bus)"};
}

SecretError SecretError::missing(std::string reference) {
  // Built before the return below moves the reference away.
  std::string message =
      "Segredo não encontrado: " + reference + ". Cadastre com: zunta secret set " + reference;
  return {Kind::missing, 0, std::move(reference), message};
}

SecretValue SecretValue::literal(std::string value) {
  return {Kind::literal, std::move(value), {}};
}

SecretValue SecretValue::keychain(std::string service, std::string account) {
  return {Kind::keychain, std::move(service), std::move(account)};
}

SecretValue SecretValue::environment(std::string name) {
  return {Kind::environment, std::move(name), {}};
}

// The prefix decides the kind, and text with neither prefix is a literal, so ordinary values never
// fail here.
SecretValue SecretValue::parse(std::string_view text) {
  if (startsWith(text, "keychain:")) {
    std::string_view rest = text.substr(9);
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    auto slash = rest.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) {
      throw config::ConfigError::invalidSecretRef(std::string(text));
    }
    return keychain(std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1)));
  }
  if (startsWith(text, "env:")) {
    // Four characters are the bare prefix "env:", with no variable name after it.
    if (text.size() == 4) throw config::ConfigError::invalidSecretRef(std::string(text));
    return environment(std::string(text.substr(4)));
  }
  return literal(std::string(text));
}

std::string SecretValue::description() const {
  switch (kind_) {
    case Kind::literal:
      return first_.empty() ? "(vazio)" : first_;
    case Kind::keychain:
      return platform::secretStoreName() + " " + first_ + "/" + second_;
    case Kind::environment:
      return "$" + first_;
  }
  return {};
}

// Only a keychain reference touches the store. An unset variable gives "" while an absent keychain
// item throws, so callers cannot tell an unset variable from an empty one.
std::string SecretValue::resolve(SecretStore& store, const Environment& environment) const {
  switch (kind_) {
    case Kind::literal:
      return first_;
    case Kind::environment: {
      auto found = environment.find(first_);
      return found == environment.end() ? "" : found->second;
    }
    case Kind::keychain: {
      auto value = store.read(first_, second_);
      if (!value) throw SecretError::missing(first_ + "/" + second_);
      return *value;
    }
  }
  return {};
}

}  // namespace zunta::foundation
