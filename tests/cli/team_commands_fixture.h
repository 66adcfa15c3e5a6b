#pragma once
// The team commands as a new user runs them, in a git repository, with the tests' stand-in agent
// declared in the user's agents.toml. Panes run the real in-pane program.
#include <map>
#include <string>
#include <vector>

#include "cli/repository_sandbox.h"

namespace zunta::testing {

class TeamCommands : public RepositorySandbox {
 protected:
  // Catalog entries of the stand-in, each acting out its steps (one per line); `hooks` gives it Claude
  // Code's hook settings, so its `hook Stop` step reports the end of its turn.
  void declareAgents(const std::map<std::string, std::string>& stepsById, bool hooks = false) {
    std::string toml;
    for (const auto& [id, steps] : stepsById) {
      toml += "[agents." + id + "]\nname = \"Fake " + id + "\"\ncmd = \"" + cmdOf(fakeAgent()) +
              "\"\nprompt = [\"{prompt}\"]\nstatus = \"" + (hooks ? "hooks" : "none") + "\"\n" +
              (hooks ? "hooks = \"claude\"\n" : "") + "env = { FAKE_AGENT_STEPS = \"" + tomlEscaped(steps) +
              "\" }\n\n";
    }
    writeText(sandbox.configDir() / "agents.toml", toml);
  }

  // Runs and expects success; answers standard output.
  std::string ok(const std::vector<std::string>& args, const Environment& env = {}) {
    auto result = zunta(args, env);
    EXPECT_EQ(result.status, 0) << result.err;
    return result.out;
  }

  std::string sql(const std::string& query, const std::string& param) { return sandbox.sql(query, param); }
  std::string idOf(const std::string& prefix) {
    return sql("SELECT id FROM session WHERE id LIKE ? || '%'", prefix);
  }
  std::string teamId(const std::string& prefix) {
    return sql("SELECT id FROM team WHERE id LIKE ? || '%'", prefix);
  }
  std::string memberId(const std::string& team, const std::string& roleId) {
    return sandbox.sql("SELECT id FROM session WHERE teamId = ? AND roleId = ?", {team, roleId});
  }
  std::string field(const std::string& id, const std::string& column) {
    return sql("SELECT " + column + " FROM session WHERE id = ?", id);
  }
  std::string status(const std::string& id) { return field(id, "status"); }
  bool becomes(const std::string& id, const std::string& wanted) {
    return eventually([&] { return status(id) == wanted; });
  }
};

}  // namespace zunta::testing
