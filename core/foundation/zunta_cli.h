#pragma once
// The path of the program's own executable, written into commands that other processes run later
// (the tmux command of a session, hook commands, the team MCP server).
#include <filesystem>
#include <optional>
#include <string>

#include "foundation/environment.h"

namespace zunta::foundation {

class ExecutableLocator;

struct ZuntaCLI {
  // ZUNTA_CLI of the environment when not empty; else an executable zunta-cli beside the running one;
  // else the running one when named zunta or zunta-cli; else an executable zunta beside it; else zunta
  // found by the locator; else the bare name "zunta". Never fails. (A process asks its Host::program.)
  static std::string path(const Environment& environment, const std::optional<std::filesystem::path>& running,
                          ExecutableLocator& locator);
};

}  // namespace zunta::foundation
