#pragma once
// How the team tools read the arguments an agent sends: a text counts only when it is a JSON string
// and not empty, texts are taken as sent (not trimmed), and a value of another type counts as absent.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace zunta::teams {

// The non-empty string under `key`, else none.
std::optional<std::string> textArgument(const nlohmann::json& arguments, std::string_view key);
// The string under `key`, an empty one included; else the empty text.
std::string anyTextArgument(const nlohmann::json& arguments, std::string_view key);
// The boolean under `key`; false when it is absent or not a boolean.
bool flagArgument(const nlohmann::json& arguments, std::string_view key);
// The integer under `key` kept within [fewest, most]; `fallback` when it is absent or not an integer.
int boundedCount(const nlohmann::json& arguments, std::string_view key, int fallback, int fewest, int most);

// Throws when the task would run as a command in the agent's terminal ("!" or "/" first).
void refuseCommandText(const std::string& task);

}  // namespace zunta::teams
