#pragma once
// What callers hand the session service: a session to create and how a pane is started.
#include <optional>
#include <string>

#include "foundation/git.h"
#include "store/event_kind.h"
#include "store/project_record.h"
#include "store/record_types.h"

namespace zunta::session {

// What to create. `dependsOn` is a session reference (id, name or id prefix).
struct NewSession {
  store::Project project;
  std::optional<std::string> prompt;
  std::optional<std::string> name;
  std::string agent;
  std::optional<std::string> provider;
  std::optional<std::string> model;
  std::optional<std::string> branch;
  std::optional<std::string> baseBranch;
  bool useWorktree = true;
  std::optional<std::string> dependsOn;
  bool startNow = true;
  std::optional<std::string> compressor;
  // What git told of the project's folder while the project was found (ProjectResolver), so that the
  // worktree's placement need not ask again; absent, or for another folder, it asks.
  std::optional<foundation::Git::Checkout> checkout;
};

// How a session's pane is started; picks the arguments of the in-pane `run` command and the
// kind of the start event.
struct StartMode {
  enum class Kind { fresh, resume, fork, handoff };
  Kind kind = Kind::fresh;
  std::string text;  // fork: the conversation id to branch from; handoff: the first prompt

  static StartMode fresh() { return {}; }
  static StartMode resume() { return {Kind::resume, {}}; }
  static StartMode fork(std::string nativeId) { return {Kind::fork, std::move(nativeId)}; }
  static StartMode handoff(std::string prompt) { return {Kind::handoff, std::move(prompt)}; }

  // start, resume, fork or swap-agent.
  store::EventKind eventKind() const;
  bool operator==(const StartMode&) const = default;
};

}  // namespace zunta::session
