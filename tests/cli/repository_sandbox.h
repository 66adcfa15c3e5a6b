#pragma once
// A sandbox with the user's repository in it (<sandbox>/loja, one commit): `zunta` runs the built
// binary there as a user would, with SHELL=/bin/sh for the login shell a pane is left with.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "support/support.h"

namespace zunta::testing {

class RepositorySandbox : public ::testing::Test {
 protected:
  RepositorySandbox() { sandbox.set("SHELL", "/bin/sh"); }

  foundation::Shell::Result zunta(const std::vector<std::string>& args, const Environment& env = {}) {
    RunOptions options;
    options.cwd = repo.path().string();
    options.env = env;
    return sandbox.run(args, options);
  }
  foundation::Shell::Result zunta(const std::vector<std::string>& args,
                                  const std::optional<std::string>& input) {
    RunOptions options;
    options.cwd = repo.path().string();
    options.input = input;
    return sandbox.run(args, options);
  }

  // What a pane does takes whole processes started under tmux: a longer bound than the default.
  static bool eventually(const std::function<bool()>& condition,
                         std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    return zunta::testing::eventually(condition, limit, std::chrono::milliseconds(50));
  }
  // The tmux session of a session id.
  static std::string tmuxName(const std::string& id) { return "zunta_" + id.substr(0, 8); }

  ZuntaSandbox sandbox;
  GitRepository repo{sandbox.root() / "loja"};
};

}  // namespace zunta::testing
