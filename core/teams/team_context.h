#pragma once
// The document that tells a member's agent who it is in its team, who the others are, how they are
// joined and how to coordinate them, written under `.zunta/` in the member's worktree; and the
// team-mode prompt of a member's fresh start, which points to it.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "config/zunta_config.h"
#include "foundation/git.h"
#include "store/record_types.h"

namespace zunta::teams {

struct TeamContext {
  // ".zunta/team-" + the first 8 characters of the team id + ".md".
  static std::string relativePath(const std::string& teamId);
  // The member's own document: the team's path for the member that first had its folder;
  // ".zunta/team-<team8>-<id8>.md" for a member that shares another's worktree or came to the folder
  // after another member, so no agent reads another member's role and no document changes hands.
  static std::string relativePath(const store::Session& member, const std::vector<store::Session>& members);

  // `members` may hold the reader itself; only edges between the reader and another member count.
  static std::string renderMarkdown(const store::Session& reader, const store::TeamRecord& team,
                                    const std::vector<store::Session>& members,
                                    const std::vector<store::TeamEdgeRecord>& edges,
                                    const config::ZuntaConfig& config);
  // ".zunta/handoff-" + the first 8 characters of the parent's id + ".md": what a dependent is handed.
  static std::string handoffPath(const store::Session& parent);

  // Writes the reader's document atomically (its folder made, `.zunta/` kept out of git) and answers
  // its location; nothing, never a failure, when it cannot be written.
  static std::optional<std::filesystem::path> writeContextFile(
      const store::Session& reader, const store::TeamRecord& team, const std::vector<store::Session>& members,
      const std::vector<store::TeamEdgeRecord>& edges, const config::ZuntaConfig& config,
      const std::optional<foundation::Git>& git);

  // Refuses (ZuntaError::invalid, nothing changed) a member's folder where the team's documents may not
  // be written: its `.zunta` a link or another user's, or a link at one of the team's documents.
  static void refuseUnusableFolder(const std::string& folder, const std::string& teamId,
                                   const store::Session& member);

  // Removes, from every member's folder that outlives the team (a shared folder outside git, a kept
  // worktree), the documents the team wrote there: the context files and the dependents' handoffs;
  // `.zunta/` too when that leaves it empty. Never a failure; a `.zunta` that is a link is left alone.
  static void removeTeamFiles(const std::string& teamId, const std::vector<store::Session>& members) noexcept;

  // The role paragraph, the responsibilities, the document's path when given, then the task (the base
  // prompt trimmed) or, for an orchestrator without one, the coordination instruction.
  static std::string enrichedPrompt(const std::optional<std::string>& basePrompt,
                                    const store::Session& member, const store::TeamRecord& team,
                                    const std::optional<std::string>& contextFileRelativePath);
};

}  // namespace zunta::teams
