/*
 * Turns loosely typed JSON arguments into plain values without throwing on a wrong type, so a
 * caller sees a missing and a mistyped argument alike. Refusing a task is a separate step, which
 * callers run on the text they obtained.
 */
#include "teams/team_tool_arguments.h"

#include <algorithm>
#include <cstdint>

#include "foundation/zunta_error.h"
#include "teams/team_tools.h"

namespace zunta::teams {

using nlohmann::json;

std::optional<std::string> textArgument(const json& arguments, std::string_view key) {
  auto value = arguments.find(key);
  if (value == arguments.end() || !value->is_string() || value->get_ref<const std::string&>().empty())
    return std::nullopt;
  return value->get<std::string>();
}

std::string anyTextArgument(const json& arguments, std::string_view key) {
  auto value = arguments.find(key);
  return value != arguments.end() && value->is_string() ? value->get<std::string>() : std::string();
}

bool flagArgument(const json& arguments, std::string_view key) {
  auto value = arguments.find(key);
  return value != arguments.end() && value->is_boolean() && value->get<bool>();
}

// Needs 0 <= most and fewest <= most, as the unsigned cast and the clamp rely on them. With
// fallback 60 and range 1 to 300, a parsed 500 gives 300, 0 gives 1, -5 gives 1, and 12.5 or "80"
// gives 60.
int boundedCount(const json& arguments, std::string_view key, int fallback, int fewest, int most) {
  auto value = arguments.find(key);
  if (value == arguments.end() || !value->is_number_integer()) return fallback;
  // A count beyond 64 bits arrives unsigned; either way it is only compared, never narrowed first.
  if (value->is_number_unsigned())
    return value->get<std::uint64_t>() >= static_cast<std::uint64_t>(most)
               ? most
               : std::max(fewest, static_cast<int>(value->get<std::uint64_t>()));
  return static_cast<int>(std::clamp<std::int64_t>(value->get<std::int64_t>(), fewest, most));
}

void refuseCommandText(const std::string& task) {
  if (isCommandText(task))
    throw foundation::ZuntaError::invalid(
        "A tarefa não pode começar com \"!\" ou \"/\": o terminal do agente rodaria como comando.");
}

}  // namespace zunta::teams
