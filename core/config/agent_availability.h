#pragma once
// Whether an agent's program is installed here, where, and which version it reports.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/agent_definition.h"

namespace zunta::foundation {
class Host;
}

namespace zunta::config {

struct AgentAvailability {
  AgentDefinition agent;
  std::optional<std::string> path;
  std::optional<std::string> version;
  bool isInstalled() const { return path.has_value(); }
};

inline constexpr std::chrono::seconds kVersionProbeTimeout{5};

// Looks the agent's program (named as the host's environment names it) up with the host's tool finder
// and, when asked and found, probes its version.
AgentAvailability availability(const AgentDefinition& agent, const foundation::Host& host, bool probeVersion,
                               std::chrono::milliseconds timeout = kVersionProbeTimeout);

// availability() of every agent, run in parallel; the answers keep the agents' order.
std::vector<AgentAvailability> availabilities(const std::vector<AgentDefinition>& agents,
                                              const foundation::Host& host, bool probeVersion,
                                              std::chrono::milliseconds timeout = kVersionProbeTimeout);

}  // namespace zunta::config
