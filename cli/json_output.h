#pragma once
// The JSON outputs of the commands, kept here so command files do not compile the JSON library.
#include <set>
#include <string>
#include <vector>

#include "config/agent_availability.h"
#include "store/record_types.h"

namespace zunta::cli {

// `ls --json`: the sessions as the store encodes its records, pretty-printed with sorted keys.
std::string sessionsJson(const std::vector<store::Session>& sessions);

// `team ls --json`: the team records as the store encodes them.
std::string teamsJson(const std::vector<store::TeamRecord>& teams);

// `team show --json`: "team", "members" and "edges".
std::string teamJson(const store::TeamRecord& team, const std::vector<store::Session>& members,
                     const std::vector<store::TeamEdgeRecord>& edges);

// `agents --json`: one object per agent; `custom` holds the ids the user's file defines.
std::string agentsJson(const std::vector<config::AgentAvailability>& agents,
                       const std::set<std::string>& custom);

}  // namespace zunta::cli
