#pragma once
// The session status state machine: every status change by any producer goes through `transition`,
// which decides, writes the row and its event in one transaction, then tells the service's observers.
// Beside it: the plain event log, the agent's conversation id, the seen mark, the reconciliation with
// tmux and the release of dependent sessions.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/tmux.h"
#include "session/service_part.h"
#include "session/session_requests.h"
#include "store/event_kind.h"
#include "store/record_types.h"
#include "store/session_status.h"

namespace zunta::session {

class SessionService;
class SessionTools;

class SessionStatusMachine : ServicePart {
 public:
  // A session in `starting` younger than this is left alone by the reconciliation: its tmux session may
  // not exist yet.
  static constexpr std::chrono::seconds kStartingGrace{15};

  explicit SessionStatusMachine(SessionService& service) : ServicePart(service) {}

  void transition(const std::string& id, store::SessionStatus status, store::EventKind kind,
                  const std::optional<std::string>& detail, std::optional<int> exitCode);
  // The same, only while the stored status and detail are still those of `since` (decided in the
  // write's own transaction): a report owed since then must not undo a newer one.
  struct Stored {
    store::SessionStatus status;
    std::optional<std::string> detail;
  };
  void transitionFrom(const std::string& id, const Stored& since, store::SessionStatus status,
                      store::EventKind kind, const std::optional<std::string>& detail);
  // The transition to starting of a start, in the write that sees the row: a session that is gone, or
  // that another process is deleting, throws (notFound "sessão <id>", invalid) and starts nothing.
  void claimStart(const std::string& id, store::EventKind kind);
  // A session the reconciliation stopped whose tmux session is alive after all goes back to the
  // status it had before (idle when none is known), with a "reconcile" event; its server's socket is
  // recorded when the row has none. Nothing for a session stopped otherwise since.
  void mendReconciledStop(const std::string& id, const std::string& socket);
  // A plain event, without status and without change signal.
  void record(const std::string& id, store::EventKind kind, const std::optional<std::string>& detail);
  // "hook:<event>": a hook report that means no status.
  void recordHookEvent(const std::string& id, const std::string& event);
  void setNativeId(const std::string& id, const std::string& nativeId);
  // The user looked at the session: seenAt, and review becomes idle ("seen").
  void markSeen(const std::string& id);
  // Live sessions whose tmux session vanished become stopped ("reconcile"), only where tmux said so on
  // the socket where the session lives (it listed the server's sessions, or said no server listens
  // there; a socket that is not there at all counts only once the machine has booted since the
  // session started on it, as another TMUX_TMPDIR or another /tmp cannot see it). Sessions that the
  // reconciliation stopped and whose tmux session is alive come back (mendReconciledStop). Answers why
  // some sessions were left as they were (tmux missing or failing), or nothing when every server
  // answered.
  std::optional<std::string> reconcile(std::chrono::seconds startingGrace = kStartingGrace);
  struct Reconciliation {
    std::optional<std::string> unanswered;  // as reconcile() answers it
    int stopped = 0;                        // sessions it made stopped
    int mended = 0;                         // sessions it brought back
    // The sockets of sessions left as they were because this process cannot see them.
    std::vector<std::string> unseen;
  };
  // What one tmux server told: the names of its sessions (none when no server listens), or why it
  // could not tell.
  struct ServerSessions {
    std::optional<std::set<std::string>> names;
    std::optional<std::string> failure;
    bool socketMissing = false;  // no socket at all where it was asked
  };
  // One tmux server asked: its list-sessions starts at once, and its answer is taken when first
  // needed, so that a caller may ask before it knows whether a reconciliation needs the answer (a
  // listing asks zunta's server while the store opens). Asked at `socket` when given, else where
  // tmux finds `server`'s.
  class ServerQuestion {
   public:
    ServerQuestion(const SessionTools& tools, const std::string& server,
                   const std::optional<std::string>& socket = std::nullopt);
    const ServerSessions& answer();

   private:
    std::optional<foundation::TmuxListing> listing_;
    std::optional<ServerSessions> answer_;
  };
  // The same, with `meanwhile` run while tmux answers (a listing reads its rows then); it runs before
  // any session is stopped. Servers in `asked`, by the path of their socket, are not asked again.
  Reconciliation reconcile(const std::function<void()>& meanwhile,
                           std::map<std::string, ServerQuestion> asked = {},
                           std::chrono::seconds startingGrace = kStartingGrace);

  // Starts the queued sessions that wait for this one (each failure becomes that child's error).
  void startDependents(const std::string& parentId);
  // The queued sessions that wait for this one, to start with `startReleased` once it is gone.
  std::vector<store::Session> queuedDependents(const std::string& parentId) const;
  // Starts these once-queued sessions, fresh or with their handoff from `parent`; a child another
  // producer claimed first is left to it.
  void startReleased(const std::vector<store::Session>& children,
                     const std::optional<store::Session>& parent);
  void setDependency(const std::string& id, const std::optional<std::string>& parent);

 private:
  // `transition` behind a test of the stored row (none: always).
  void transitionWhere(const std::string& id, const Stored* since, store::SessionStatus status,
                       store::EventKind kind, const std::optional<std::string>& detail,
                       std::optional<int> exitCode);
  // Moves a queued session to starting with the start event, only while it is still queued; true
  // when this caller claimed it (and so is the one to start it).
  bool claimQueued(const std::string& id, const StartMode& mode);
};

}  // namespace zunta::session
