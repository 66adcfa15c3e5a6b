// Finding installed agents and probing their versions with real programs in a temporary folder.
#include "config/agent_availability.h"

#include <gtest/gtest.h>

#include "foundation/executable_locator.h"
#include "foundation/host.h"
#include "foundation/secret_store.h"
#include "support/support.h"

namespace zunta::config {
namespace {

using namespace std::chrono_literals;

// Checks the availability lookup against real shell scripts written into a temporary folder. The
// host's locator has a PATH of that folder alone, so which scripts are found does not depend on
// the machine running the tests. SetUp writes the scripts, each test builds an agent whose command
// names one of them, and the lookup's path, version and timing are then compared. Fields are
// initialised in declaration order, and each builds on earlier ones: folder, bin, locator, then
// host.
class Availability : public ::testing::Test {
 protected:
  void SetUp() override {
    // The warning comes before the number, so taking the first output line as the version would
    // fail.
    tool("tool-node", "echo '(node:42) Warning: something is deprecated'\necho '1.2.3'\n");
    tool("tool-slow", "sleep 0.3\necho 'slow 2.0'\n");
    // With exec, sleep replaces the shell, so the process that was started is the one that hangs,
    // with no child behind it.
    tool("tool-hang", "exec sleep 30\n");
    tool("tool-marker", "touch \"$(dirname \"$0\")/ran\"\necho 9.9\n");
  }

  void tool(const std::string& name, const std::string& body) {
    testing::writeText(bin / name, "#!/bin/sh\n" + body, true);
  }

  AgentDefinition agent(const std::string& id, const std::string& cmd) {
    AgentDefinition a;
    a.id = id;
    a.name = id;
    a.cmd = cmd;
    return a;
  }

  testing::TempFolder folder;
  std::filesystem::path bin = folder.mkdir("bin");
  foundation::ExecutableLocator locator{{{"PATH", bin.string()}, {"SHELL", "/bin/sh"}}};
  foundation::InMemorySecretStore secrets;
  foundation::Host host{locator, foundation::processEnvironment, secrets};
};

TEST_F(Availability, FindsTheProgramAndItsVersionLine) {
  AgentAvailability found = availability(agent("node", "tool-node --flag"), host, true);
  EXPECT_TRUE(found.isInstalled());
  EXPECT_EQ(found.path, (bin / "tool-node").string());
  EXPECT_EQ(found.version, "1.2.3");
}

TEST_F(Availability, MissingProgramsHaveNeitherPathNorVersion) {
  AgentAvailability missing = availability(agent("x", "zunta-agente-que-nao-existe"), host, true);
  EXPECT_FALSE(missing.isInstalled());
  EXPECT_FALSE(missing.version);
}

TEST_F(Availability, NoProbeWhenNotAskedOrWithoutVersionArguments) {
  AgentAvailability unprobed = availability(agent("m", "tool-marker"), host, false);
  EXPECT_TRUE(unprobed.isInstalled());
  EXPECT_FALSE(unprobed.version);
  AgentDefinition noArgs = agent("m", "tool-marker");
  noArgs.versionArgs.clear();
  EXPECT_TRUE(availability(noArgs, host, true).isInstalled());
  // The script leaves this file beside itself when it runs, so its absence proves that neither
  // call started it.
  EXPECT_FALSE(std::filesystem::exists(bin / "ran"));
}

TEST_F(Availability, AHangingProbeGivesNoVersionButStaysInstalled) {
  auto started = std::chrono::steady_clock::now();
  AgentAvailability hung = availability(agent("h", "tool-hang"), host, true, 200ms);
  EXPECT_TRUE(hung.isInstalled());
  EXPECT_FALSE(hung.version);
  // The bound sits between the 200 ms limit and the script's 30 s: waiting for the script to end
  // would fail.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

TEST_F(Availability, ParallelProbesAnswerInTheAgentsOrder) {
  // The slowest agent comes first, so results stored in order of completion would come out wrong.
  std::vector<AgentDefinition> agents{agent("slow", "tool-slow"), agent("none", "nada-aqui"),
                                      agent("node", "tool-node")};
  std::vector<AgentAvailability> found = availabilities(agents, host, true, 5s);
  ASSERT_EQ(found.size(), 3u);
  EXPECT_EQ(found[0].agent.id, "slow");
  EXPECT_EQ(found[0].version, "slow 2.0");
  EXPECT_FALSE(found[1].isInstalled());
  EXPECT_EQ(found[2].version, "1.2.3");
}

}  // namespace
}  // namespace zunta::config
