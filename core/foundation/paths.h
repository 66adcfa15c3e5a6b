#pragma once
// The configuration and state roots and every file named under them. Building or asking
// creates nothing on disk.
#include <filesystem>
#include <string>

#include "foundation/environment.h"

namespace zunta::foundation {

struct ZuntaPaths {
  std::filesystem::path configDir;
  std::filesystem::path stateDir;

  // ZUNTA_CONFIG_DIR, else $XDG_CONFIG_HOME/zunta, else ~/.config/zunta; ZUNTA_STATE_DIR, else the
  // platform's default state folder. Empty values count as absent; relative ones are made absolute
  // against the current folder; nothing else is touched (no "~" expansion).
  static ZuntaPaths standard(const Environment& environment);

  std::filesystem::path agentsFile() const { return configDir / "agents.toml"; }
  std::filesystem::path providersFile() const { return configDir / "providers.toml"; }
  std::filesystem::path themesFile() const { return configDir / "themes.toml"; }
  std::filesystem::path mcpFile() const { return configDir / "mcp.toml"; }
  std::filesystem::path teamsFile() const { return configDir / "teams.toml"; }
  std::filesystem::path handoffFile() const { return configDir / "handoff.md"; }

  std::filesystem::path database() const { return stateDir / "zunta.sqlite"; }
  std::filesystem::path backupsDir() const { return stateDir / "backups"; }
  std::filesystem::path logFile() const { return stateDir / "zunta.log"; }
  std::filesystem::path appPidFile() const { return stateDir / "app.pid"; }
  std::filesystem::path runDir() const { return stateDir / "run"; }
  // <stateDir>/run/<id>.compressor.jsonl (the id is taken as it stands)
  std::filesystem::path compressorStatsFile(const std::string& sessionId) const {
    return runDir() / (sessionId + ".compressor.jsonl");
  }

  // <parent>/.zunta-worktrees/<repository name>
  static std::filesystem::path worktreeRoot(const std::filesystem::path& repository);
  // <project>/.zunta/teams.toml
  static std::filesystem::path projectTeamsFile(const std::string& project);
};

}  // namespace zunta::foundation
