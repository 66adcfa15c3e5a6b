#include "json_output.h"

#include <nlohmann/json.hpp>

namespace zunta::cli {
namespace {

nlohmann::json orNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nullptr;
}

}  // namespace

std::string sessionsJson(const std::vector<store::Session>& sessions) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& s : sessions) array.push_back(store::toJson(s));
  return store::printedJson(array);
}

std::string agentsJson(const std::vector<config::AgentAvailability>& agents,
                       const std::set<std::string>& custom) {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& entry : agents) {
    list.push_back({{"id", entry.agent.id},
                    {"name", entry.agent.name},
                    {"cmd", entry.agent.cmd},
                    {"installed", entry.isInstalled()},
                    {"path", orNull(entry.path)},
                    {"version", orNull(entry.version)},
                    {"status", std::string(config::toString(entry.agent.status))},
                    {"custom", custom.contains(entry.agent.id)}});
  }
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zunta::cli
