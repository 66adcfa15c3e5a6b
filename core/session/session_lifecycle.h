#pragma once
// A session's life outside its status: creation, start in a tmux pane, stop, messages, edits, resume,
// fork, plain terminals and deletion.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/tmux.h"
#include "session/session_requests.h"
#include "store/records.h"

namespace zunta::session {

class SessionService;

class SessionLifecycle {
 public:
  // A prompt longer than this, or holding a line break, goes to a file instead of the pane's command line.
  static constexpr std::size_t kMaxInlinePrompt = 1024;

  // What a deletion removes besides the row. `force` skips the check for unsaved work and is passed
  // on to git's worktree removal and branch deletion.
  struct DeleteOptions {
    bool removeWorktree = true;
    bool deleteBranch = false;
    bool force = false;
  };

  explicit SessionLifecycle(SessionService& service) : service_(service) {}

  // Checks agent, provider and compressor, names the session, makes its worktree, stores it with its
  // "created" event and starts it unless it waits for its parent (session_creation.h has the steps).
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
  // becomes "--prompt-file" and a 0600 file under run/, read and removed by `run`).
  std::vector<std::string> runArguments(const store::Session& session, const StartMode& mode) const;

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

 private:
  // The first start of a session just stored: whatever stops it leaves the session in error with the
  // reason, never starting; the failure is thrown on.
  void startCreated(const store::Session& session, const StartMode& mode);

  SessionService& service_;
};

}  // namespace zunta::session
