/*
 * Builds the JSON texts that listing commands print. Sessions and team records are encoded by the
 * store's toJson, while the team detail and the agents are laid out here key by key, so renaming a
 * key here changes what readers of the output get. The library's default object sorts its keys, so
 * the order in which they are written here does not show.
 */
#include "json_output.h"

#include <nlohmann/json.hpp>

#include "store/record_json.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "store/team_records.h"

namespace zunta::cli {
namespace {

// An absent text becomes null, so the key is still present in the object.
nlohmann::json orNull(const std::optional<std::string>& text) {
  return text ? nlohmann::json(*text) : nullptr;
}

}  // namespace

std::string sessionsJson(const std::vector<store::Session>& sessions) {
  // Made an array explicitly: a default json value is null, and an empty list would print as null
  // instead of [].
  nlohmann::json array = nlohmann::json::array();
  for (const auto& s : sessions) array.push_back(store::toJson(s));
  return store::printedJson(array);
}

std::string teamsJson(const std::vector<store::TeamRecord>& teams) {
  nlohmann::json array = nlohmann::json::array();
  for (const auto& team : teams) array.push_back(store::toJson(team));
  return store::printedJson(array);
}

std::string teamJson(const store::TeamRecord& team, const std::vector<store::Session>& members,
                     const std::vector<store::TeamEdgeRecord>& edges) {
  nlohmann::json memberList = nlohmann::json::array();
  for (const auto& s : members) {
    // Each inner pair starts with a string, so the library reads the braces as an object. Absent
    // optionals get a text here, not null: the role falls back to the session's name, the provider
    // to "default" and the model to "".
    memberList.push_back({{"id", s.id},
                          {"shortId", s.shortId()},
                          {"role", s.roleTitle ? *s.roleTitle : s.name},
                          {"isOrchestrator", s.isOrchestrator},
                          {"agent", s.agent},
                          {"provider", s.provider.value_or("default")},
                          {"model", s.model.value_or("")},
                          {"status", std::string(store::rawValue(s.status))},
                          {"sharedWorktree", s.worktreeSourceId.has_value()},
                          {"worktree", s.worktreePath}});
  }
  nlohmann::json edgeList = nlohmann::json::array();
  for (const auto& e : edges) {
    // The ends of an edge are given as session ids, not as names or roles.
    edgeList.push_back({{"id", e.id},
                        {"from", e.fromSessionId},
                        {"to", e.toSessionId},
                        {"kind", std::string(store::rawValue(e.kind))}});
  }
  // A team without a goal gets an empty string, as with a member's model.
  nlohmann::json document{{"team", {{"id", team.id}, {"name", team.name}, {"goal", team.goal.value_or("")}}},
                          {"members", memberList},
                          {"edges", edgeList}};
  return store::printedJson(document);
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
                    {"status", std::string(config::toString(entry.agent.effectiveStatus()))},
                    {"custom", custom.contains(entry.agent.id)}});
  }
  // By default dump throws on text that is not valid UTF-8; replace puts a substitute character
  // there, so one odd path or version does not lose the whole list. The indent is two spaces and
  // non-ASCII letters stay as they are.
  return list.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace zunta::cli
