#pragma once
// The files one agent leaves for the next under `.zunta/` in a worktree: the handoff summary and the
// exported conversation, the request that asks an agent for the summary, and the rule that keeps
// `.zunta/` out of git (the teams keep their own files there too).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/environment.h"
#include "foundation/git.h"
#include "foundation/paths.h"

namespace zunta::session::Handoff {

inline constexpr std::string_view relativePath = ".zunta/handoff.md";
inline constexpr std::string_view conversationPath = ".zunta/conversa.md";

std::filesystem::path url(const std::string& worktree);
std::filesystem::path conversationURL(const std::string& worktree);

// The summary request for the outgoing agent, "{arquivo}" still in it: the user's handoff.md without
// its "#" lines, else (missing, unreadable, not UTF-8 or empty) the built-in request.
std::string template_(const foundation::ZuntaPaths& paths);

// What an incoming agent is told when it must write the summary from the exported conversation.
std::string_view receiverRequest();

// Writes one of zunta's files under `.zunta/` whole and atomically with mode 0600, in a folder made
// 0700 (also when it was there): they hold tasks and conversations. A `.zunta` that is a link or
// another user's, or a link at the file, is refused (ZuntaError::invalid) with nothing changed; a
// repository may bring either. Throws what the writing throws.
void writePrivateFile(const std::filesystem::path& file, std::string_view text);

// Refuses, changing nothing, a worktree whose `.zunta/` an agent may not be pointed at for a handoff:
// `.zunta` a link or another user's, or a link at handoff.md or conversa.md, which the agents write
// and read.
void refuseUnusableFolder(const std::string& worktree);

// Adds ".zunta/" to the exclude file of the worktree's repository (one file for all its worktrees)
// unless a line already says so. Never fails: without git, outside a repository or with an exclude
// file it cannot write, nothing happens. A link at the exclude file or its folder is not followed.
void ensureIgnored(const std::string& worktree, const std::optional<foundation::Git>& git);
// The same for another line, written under the comment line `comment` ("# ..."). A line that holds a
// line break is not written.
void ensureIgnored(const std::string& worktree, const std::optional<foundation::Git>& git,
                   std::string_view line, std::string_view comment);

// The Claude Code conversation with that id as Markdown, or none when it has no transcript file under
// the projects folder of `environment`.
std::optional<std::string> claudeTranscriptMarkdown(const foundation::Environment& environment,
                                                    const std::string& nativeId, const std::string& title);

}  // namespace zunta::session::Handoff
