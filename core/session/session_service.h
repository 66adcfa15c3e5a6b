#pragma once
// The one object through which every change of a session goes: creation, start in a tmux pane,
// the status state machine with its events and dependents, reconciliation with tmux, projects.
// It keeps nothing between calls: the database, the tmux server and files hold all state.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "config/zunta_config.h"
#include "foundation/paths.h"
#include "foundation/tmux.h"
#include "session/team_hooks.h"
#include "store/records.h"
#include "store/session_status.h"
#include "store/zunta_store.h"

namespace zunta::session {

class SessionService final {
 public:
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

    // "start", "resume", "fork" or "swap-agent".
    std::string eventKind() const;
    bool operator==(const StartMode&) const = default;
  };

  // A prompt longer than this, or holding a line break, goes to a file instead of the pane's command line.
  static constexpr std::size_t kMaxInlinePrompt = 1024;
  // A session in `starting` younger than this is left alone by the reconciliation: its tmux session may
  // not exist yet.
  static constexpr std::chrono::seconds kStartingGrace{15};

  // Copies of a store share its connection pool. The teams' hooks come from the registered factory.
  SessionService(store::ZuntaStore store, config::ZuntaConfig config);
  SessionService(const SessionService&) = delete;
  SessionService& operator=(const SessionService&) = delete;
  // Paths from the process environment, then the store, then the configuration.
  static std::unique_ptr<SessionService> open();

  const store::ZuntaStore& store() const { return store_; }
  const config::ZuntaConfig& config() const { return config_; }
  const foundation::ZuntaPaths& paths() const;
  TeamHooks& teams() const { return *teams_; }
  void setTeamHooks(std::shared_ptr<TeamHooks> hooks) { teams_ = std::move(hooks); }

  // Creation (validates agent, provider, compressor; names; worktree; one write; start).
  store::Session create(const NewSession& request);
  // The generic change of one session row, in one write transaction; notFound "sessão <id>".
  void update(const std::string& id, const std::function<void(store::Session&)>& mutate);

  // Start in a detached tmux session running `<cli> run <id> [mode arguments]`.
  void start(const store::Session& session, const StartMode& mode);
  std::map<std::string, std::string> sessionEnvironment(const store::Session& session) const;
  std::map<std::string, std::string> sessionEnvironment(
      const store::Session& session, const std::map<std::string, std::string>& caller) const;
  bool isAlreadyRunning(const store::Session& session, const foundation::Tmux& tmux) const;
  // The arguments after the program path: "run", the id, then the mode's (a long or multi-line prompt
  // becomes "--prompt-file" and a 0600 file under run/).
  // The file is read and removed by `run`.
  std::vector<std::string> runArguments(const store::Session& session, const StartMode& mode) const;

  // The status state machine; every producer goes through it.
  void transition(const std::string& id, store::SessionStatus status, const std::string& kind,
                  const std::optional<std::string>& detail, std::optional<int> exitCode);
  void record(const std::string& id, const std::string& kind, const std::optional<std::string>& detail);
  void setNativeId(const std::string& id, const std::string& nativeId);
  void startDependents(const std::string& parentId);
  void setDependency(const std::string& id, const std::optional<std::string>& parent);

  // Live sessions whose tmux session vanished become stopped ("reconcile"), only where tmux said so
  // (it listed the server's sessions, or said no server runs). Answers why some sessions were left as
  // they were (tmux missing or failing), or nothing when every server answered.
  std::optional<std::string> reconcile(std::chrono::seconds startingGrace = kStartingGrace);
  // The user looked at the session: seenAt, and review becomes idle ("seen").
  void markSeen(const std::string& id);

  // ---- Lifecycle: stop, messages, edits, resume, fork, plain terminals, deletion ----
  // What a deletion removes besides the row. `force` skips the check for unsaved work and is passed
  // on to git's worktree removal and branch deletion.
  struct DeleteOptions {
    bool removeWorktree = true;
    bool deleteBranch = false;
    bool force = false;
  };

  // Marks the session stopped (before its tmux session is killed, so a late exit report is ignored).
  store::Session stop(const std::string& reference);
  // Types the text into the session's pane, then Enter; records a "message" event.
  void message(const std::string& reference, const std::string& text, bool enter);
  void rename(const std::string& id, const std::string& name);
  void setPinned(const std::string& id, bool pinned);
  void setHidden(const std::string& id, bool hidden);
  // Starts the agent again continuing its own conversation; a running session is left alone.
  store::Session resume(const std::string& reference);
  // A new session in a worktree from the source's branch, branching off its conversation.
  store::Session fork(const std::string& reference);
  // A plain shell session in the source's folder and branch.
  store::Session newTerminal(const std::string& reference);
  // Why removing the session's worktree would lose work, or nothing.
  std::optional<std::string> deleteBlocker(const std::string& reference);
  // Kills the tmux session, removes the worktree (unless another session uses it) and the row.
  void deleteSession(const std::string& reference, const DeleteOptions& options);
  // ---- end of lifecycle ----

  // Projects.
  store::Project ensureProject(const std::string& path);
  store::Project generalProject();
  store::Project findProject(const std::string& reference);

 private:
  // Moves a queued session to starting with the start event, only while it is still queued; true
  // when this caller claimed it (and so is the one to start it).
  bool claimQueued(const std::string& id, const StartMode& mode);
  // The first start of a session just stored: whatever stops it leaves the session in error with the
  // reason, never starting; the failure is thrown on.
  void startCreated(const store::Session& session, const StartMode& mode);

  store::ZuntaStore store_;
  config::ZuntaConfig config_;
  std::shared_ptr<TeamHooks> teams_;
};

}  // namespace zunta::session
