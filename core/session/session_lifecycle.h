#pragma once
// A session's life outside its status: creation, start in a tmux pane, stop, messages, edits, resume,
// fork, plain terminals, agent swaps and deletion.
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/tmux.h"
#include "session/handoff_mode.h"
#include "session/incoming_start.h"
#include "session/service_part.h"
#include "session/session_requests.h"
#include "store/record_types.h"

namespace zunta::session {

class SessionService;

// How an agent swap waits for the outgoing agent's summary: a look every `poll`, the file taken once
// its size has held for `stable` and the agent is not working, given up after `limit`; then for the
// incoming agent to get going (incoming_start.h).
struct SummaryWait {
  std::chrono::milliseconds poll{1000};
  std::chrono::milliseconds stable{3000};
  std::chrono::milliseconds limit{600000};
  StartWatch incoming{};
};
// One line of what a swap is doing, for the caller to show.
using Progress = std::function<void(const std::string&)>;

class SessionLifecycle : ServicePart {
 public:
  // What a deletion removes besides the row. `force` skips the check for unsaved work and is passed
  // on to git's worktree removal and branch deletion. `wholeTeam`: the session's team goes with it,
  // so its queued team-mates are not started when it leaves.
  struct DeleteOptions {
    bool removeWorktree = true;
    bool deleteBranch = false;
    bool force = false;
    bool wholeTeam = false;
  };

  explicit SessionLifecycle(SessionService& service) : ServicePart(service) {}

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
  // The arguments after the program path: "run", the id, then the mode's (a handoff prompt becomes
  // "--prompt-file" and a 0600 file under run/, read and removed by `run`: it can be long, and holds the
  // user's task).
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
  // What the user should know of a resume of the session: its agent cannot continue the conversation
  // and opens a new one. Nothing when the resume continues it.
  std::optional<std::string> resumeNotice(const store::Session& session) const;
  // A new session in a worktree from the source's branch, branching off its conversation.
  store::Session fork(const std::string& reference);
  // A plain shell session in the source's folder and branch.
  store::Session newTerminal(const std::string& reference);
  // Why removing the session's worktree would lose work, or nothing.
  std::optional<std::string> deleteBlocker(const std::string& reference);
  // Kills the tmux session, removes the worktree (unless another session uses it) and the row; the
  // sessions queued behind it start fresh, as when their dependency is cleared.
  void deleteSession(const std::string& reference, const DeleteOptions& options);

  // Gives the session another agent, provider or model in the same worktree. The same agent resumes its
  // own conversation; another one starts with a first prompt that hands it the work in the form
  // `handoff` asks for (or the one that could be made). Nothing changes when the new launch cannot be
  // planned. May block while the outgoing agent writes its summary. Throws, with the swap done, when
  // the incoming agent ends at once.
  void swapAgent(const std::string& reference, const std::string& agent,
                 const std::optional<std::string>& provider, const std::optional<std::string>& model,
                 HandoffMode handoff, const Progress& progress, const SummaryWait& wait = {});
  // Makes the handoff files of the mode asked for; answers the mode actually carried.
  HandoffMode prepareHandoff(const store::Session& session, HandoffMode mode, bool live,
                             const foundation::Tmux& tmux, const Progress& progress,
                             const SummaryWait& wait = {});
  // The incoming agent's first prompt.
  std::string handoffPrompt(const store::Session& session, const std::string& fromAgent,
                            HandoffMode carried) const;
  // Writes the session's Claude Code conversation as Markdown to `file`; false when there is none
  // (another agent, no conversation id, no transcript). Throws when the file cannot be written.
  bool exportTranscript(const store::Session& session, const std::filesystem::path& file) const;

 private:
  // The first start of a session just stored: whatever stops it leaves the session in error with the
  // reason, never starting; the failure is thrown on.
  void startCreated(const store::Session& session, const StartMode& mode);
  // Throws what would stop the swapped session's agent from starting: unknown provider or compressor,
  // settings that do not fit the agent, a program that is not installed.
  void refuseUnplannableLaunch(const store::Session& swapped, bool resume) const;
  // Types the summary request into the live agent and waits for the file.
  HandoffMode requestSummary(const store::Session& session, const foundation::Tmux& tmux,
                             const Progress& progress, const SummaryWait& wait);
  // What a deletion removes before the row: the tmux session, the worktree and the branch.
  void removeSessionParts(const store::Session& session, const std::optional<store::Project>& project,
                          const DeleteOptions& options);
  // The start after its checks: the starting transition, then the tmux session.
  void launch(const store::Session& session, const StartMode& mode, const foundation::Tmux& tmux);
};

}  // namespace zunta::session
