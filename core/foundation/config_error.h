#pragma once
// What can go wrong with the configuration: one error type whose what() is the Portuguese message the
// user reads, and the non-fatal issue recorded for an entry left out at load time.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::config {

class ConfigError : public std::runtime_error {
 public:
  enum class Kind {
    parse,
    missingField,
    invalidRegex,
    invalidValue,
    invalidSecretRef,
    unknownAgent,
    unknownProvider,
    providerNotForAgent,
    unknownCompressor,
    compressorNotForAgent,
    compressorBlocked,
    unknownTeam,
    unknownRole,
  };

  static ConfigError parse(std::string file, std::string detail);
  static ConfigError missingField(std::string section, std::string field);
  static ConfigError invalidRegex(std::string section, std::string field, std::string pattern);
  static ConfigError invalidValue(std::string section, std::string field, std::string detail);
  static ConfigError invalidSecretRef(std::string reference);
  static ConfigError unknownAgent(std::string id);
  static ConfigError unknownProvider(std::string id);
  static ConfigError providerNotForAgent(std::string provider, std::string agent);
  static ConfigError unknownCompressor(std::string id);
  static ConfigError compressorNotForAgent(std::string compressor, std::string agent);
  static ConfigError compressorBlocked(std::string compressor, std::string variable);
  static ConfigError unknownTeam(std::string id);
  static ConfigError unknownRole(std::string team, std::string role);

  Kind kind() const { return kind_; }
  // The case's values in declaration order (file and detail for `parse`, the id for `unknownAgent`...).
  const std::vector<std::string>& payload() const { return payload_; }

  bool operator==(const ConfigError& other) const {
    return kind_ == other.kind_ && payload_ == other.payload_;
  }

 private:
  ConfigError(Kind kind, std::vector<std::string> payload, const std::string& message);

  Kind kind_;
  std::vector<std::string> payload_;
};

struct ConfigIssue {
  enum class Origin { preset, user, both };

  std::string section;  // "<kind>.<id>"
  std::string message;
  Origin origin = Origin::user;

  bool operator==(const ConfigIssue&) const = default;

  // Only the exact lower-case words "preset", "user" and "both".
  static std::optional<Origin> originFromRaw(std::string_view raw);
  static std::string_view rawValue(Origin origin);
};

}  // namespace zunta::config
