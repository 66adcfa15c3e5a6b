/*
 * Finds out which agents' programs are installed and, on request, which version they report. The
 * single check locates the executable and may then probe it; the batch check runs one thread per
 * agent and gathers the answers in the order of the input.
 */
#include "config/agent_availability.h"

#include <thread>

#include "foundation/executable_locator.h"
#include "foundation/host.h"

namespace zunta::config {

AgentAvailability availability(const AgentDefinition& agent, const foundation::Host& host, bool probeVersion,
                               std::chrono::milliseconds timeout) {
  AgentAvailability result{agent, std::nullopt, std::nullopt};
  result.path = host.tools().locate(agent.executableName(host.environment()));
  // A probe needs a program that was found and arguments to ask with, so an agent with empty
  // versionArgs keeps an empty version.
  if (probeVersion && result.path && !agent.versionArgs.empty())
    result.version = host.tools().version(*result.path, agent.versionArgs, timeout);
  return result;
}

std::vector<AgentAvailability> availabilities(const std::vector<AgentDefinition>& agents,
                                              const foundation::Host& host, bool probeVersion,
                                              std::chrono::milliseconds timeout) {
  // The search path is computed once, before the workers share the finder.
  host.tools().searchDirectories();
  // One slot per agent, filled by index, so the order in which threads finish does not affect the
  // result.
  foundation::LockedBox<std::vector<std::optional<AgentAvailability>>> slots(
      std::vector<std::optional<AgentAvailability>>(agents.size()));
  std::vector<std::thread> workers;
  workers.reserve(agents.size());
  for (std::size_t i = 0; i < agents.size(); ++i) {
    // The index is captured by value because the loop goes on changing it. The rest is captured by
    // reference, which holds because the threads are joined before this function returns.
    workers.emplace_back([&, i] {
      AgentAvailability found = availability(agents[i], host, probeVersion, timeout);
      // The slow lookup is done before this point, so the lock covers just the move into the slot.
      slots.mutate([&](auto& all) { all[i] = std::move(found); });
    });
  }
  for (auto& worker : workers) worker.join();
  std::vector<AgentAvailability> result;
  for (auto& slot : slots.value())
    if (slot) result.push_back(std::move(*slot));
  return result;
}

}  // namespace zunta::config
