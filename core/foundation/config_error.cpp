/*
 * Builds the configuration errors, one factory per kind: each composes the Portuguese what() text
 * and keeps the same values in payload_, which equality compares together with the kind. It also
 * converts the origin of a ConfigIssue to and from its text.
 */
#include "foundation/config_error.h"

#include <utility>

namespace zunta::config {

// Private, so new errors come from the factories, which keep kind, payload order and message in
// step. The message takes no part in operator==.
ConfigError::ConfigError(Kind kind, std::vector<std::string> payload, const std::string& message)
    : std::runtime_error(message), kind_(kind), payload_(std::move(payload)) {}

ConfigError ConfigError::parse(std::string file, std::string detail) {
  // Composed before the return, because the next line moves file and detail away; the other
  // factories keep this order for the same reason.
  std::string message = "Erro ao ler " + file + ": " + detail;
  return {Kind::parse, {std::move(file), std::move(detail)}, message};
}

ConfigError ConfigError::missingField(std::string section, std::string field) {
  // Section "agents.x" and field "cmd" give: [agents.x] precisa do campo "cmd".
  std::string message = "[" + section + "] precisa do campo \"" + field + "\"";
  return {Kind::missingField, {std::move(section), std::move(field)}, message};
}

ConfigError ConfigError::invalidRegex(std::string section, std::string field, std::string pattern) {
  std::string message = "[" + section + "] " + field + " não é uma regex válida: " + pattern;
  return {Kind::invalidRegex, {std::move(section), std::move(field), std::move(pattern)}, message};
}

ConfigError ConfigError::invalidValue(std::string section, std::string field, std::string detail) {
  std::string message = "[" + section + "] " + field + ": " + detail;
  return {Kind::invalidValue, {std::move(section), std::move(field), std::move(detail)}, message};
}

ConfigError ConfigError::invalidSecretRef(std::string reference) {
  std::string message =
      "Referência de segredo inválida: " + reference + ". Use keychain:<serviço>/<conta> ou env:<VAR>";
  return {Kind::invalidSecretRef, {std::move(reference)}, message};
}

ConfigError ConfigError::unknownAgent(std::string id) {
  std::string message = "Agente desconhecido: " + id;
  return {Kind::unknownAgent, {std::move(id)}, message};
}

ConfigError ConfigError::unknownProvider(std::string id) {
  std::string message = "Provider desconhecido: " + id;
  return {Kind::unknownProvider, {std::move(id)}, message};
}

ConfigError ConfigError::providerNotForAgent(std::string provider, std::string agent) {
  std::string message =
      "O provider " + provider + " não está liberado para o agente " + agent + " (campo agents)";
  // Provider first, then agent: payloads compare by position, so swapping them would make equal
  // errors differ.
  return {Kind::providerNotForAgent, {std::move(provider), std::move(agent)}, message};
}

ConfigError ConfigError::unknownCompressor(std::string id) {
  std::string message = "Compressor desconhecido: " + id;
  return {Kind::unknownCompressor, {std::move(id)}, message};
}

ConfigError ConfigError::compressorNotForAgent(std::string compressor, std::string agent) {
  std::string message = "O compressor " + compressor + " não tem configuração para o agente " + agent;
  return {Kind::compressorNotForAgent, {std::move(compressor), std::move(agent)}, message};
}

ConfigError ConfigError::compressorBlocked(std::string compressor, std::string variable) {
  std::string message =
      "O compressor " + compressor + " não funciona com este provider (variável " + variable + ")";
  return {Kind::compressorBlocked, {std::move(compressor), std::move(variable)}, message};
}

ConfigError ConfigError::unknownTeam(std::string id) {
  std::string message = "Equipe desconhecida: " + id;
  return {Kind::unknownTeam, {std::move(id)}, message};
}

ConfigError ConfigError::unknownRole(std::string team, std::string role) {
  // The "teams." prefix belongs to the message only; the payload holds the bare team id.
  std::string message = "Papel desconhecido em teams." + team + ": " + role;
  return {Kind::unknownRole, {std::move(team), std::move(role)}, message};
}

std::optional<ConfigIssue::Origin> ConfigIssue::originFromRaw(std::string_view raw) {
  // Compared byte for byte, so "User" or an empty text gives no origin and the caller decides what
  // that means.
  if (raw == "preset") return Origin::preset;
  if (raw == "user") return Origin::user;
  if (raw == "both") return Origin::both;
  return std::nullopt;
}

std::string_view ConfigIssue::rawValue(Origin origin) {
  switch (origin) {
    case Origin::preset:
      return "preset";
    case Origin::user:
      return "user";
    case Origin::both:
      return "both";
  }
  // Reached only by a value outside the enumerators; it matches the default of
  // ConfigIssue::origin. A new enumerator needs its own case here and a line in originFromRaw.
  return "user";
}

}  // namespace zunta::config
