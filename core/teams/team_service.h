#pragma once
// The one service through which every change of a team goes: a team row, the sessions whose teamId
// names it (its members) and the edges that join them. It works only through the session service:
// agents, worktrees and session events are the session engine's, the team's own rows and fields are
// added around them. Like the session service it keeps nothing between calls.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "config/team_template.h"
#include "config/zunta_config.h"
#include "foundation/zunta_error.h"
#include "session/input_wait.h"
#include "session/service_part.h"
#include "store/record_types.h"
#include "store/session_record.h"
#include "store/team_records.h"
#include "store/zunta_store.h"
#include "teams/team_requests.h"

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::teams {

class TeamService final : session::ServicePart {
 public:
  // How a delegation waits for a member's agent to take its task; tests shorten it.
  struct Timing {
    session::InputWait input;
  };

  // What `addMember` is told; session ids, not references (resolve them with findMember first).
  struct NewMember {
    std::string teamId;
    std::string roleTitle;
    std::optional<std::string> roleId;  // absent: made unique from the title
    std::string agent;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> compressor;
    std::string responsibilities;
    std::optional<std::string> prompt;
    bool isOrchestrator = false;
    config::WorktreePolicy worktree = config::WorktreePolicy::isolated;
    std::optional<std::string> shareWith;  // member id, id prefix or role id (exact)
    std::optional<std::string> dependsOnSessionId;
    std::optional<std::string> connectFromSessionId;
    store::TeamEdgeKind edgeKind = store::TeamEdgeKind::delegate;
    std::optional<double> canvasX;
    std::optional<double> canvasY;
    bool startNow = true;
    // The most members the team may have with this one: counted in the write that adds it, so members
    // added at once from several processes never pass it.
    std::optional<std::size_t> memberLimit;
  };

  // A role update; absent fields stay, the clear flags win over a given value.
  struct RoleUpdate {
    std::string sessionId;
    std::optional<std::string> roleTitle;
    std::optional<std::string> responsibilities;
    std::optional<bool> isOrchestrator;
    std::optional<std::string> agent;
    std::optional<std::string> provider;
    std::optional<std::string> model;
    std::optional<std::string> compressor;
    bool clearProvider = false;
    bool clearModel = false;
    bool clearCompressor = false;
  };

  // A team as stored: its row, its members (orchestrators first, then by creation) and its edges.
  struct Team {
    store::TeamRecord team;
    std::vector<store::Session> members;
    std::vector<store::TeamEdgeRecord> edges;
  };

  // What a member's terminal shows: its last lines, or nothing when its tmux session is gone; and
  // the files changed in its worktree.
  struct MemberOutput {
    std::optional<std::string> screen;
    int changedFiles = 0;
  };

  // The wait of the service's own wiring.
  explicit TeamService(session::SessionService& service);
  TeamService(session::SessionService& service, Timing timing) : ServicePart(service), timing_(timing) {}

  session::SessionService& service() const { return service_; }
  using ServicePart::config;
  using ServicePart::store;

  // Validates every role first (none: "A equipe precisa de pelo menos um papel"; a repeated role id;
  // unknown agent, provider, compressor), then the row, the members (own worktrees first), the edges,
  // the context files and the start of the auto-start members. Nothing is undone on a later failure.
  Team createTeam(const CreateTeamRequest& request);

  // By exact id, role id ignoring case, unique label, unique id prefix; "Não encontrado: membro <key>
  // na equipe" or ambiguous.
  store::Session findMember(const std::string& reference, const std::string& teamId) const;
  // The team with its members and edges; "Não encontrado: equipe <id>".
  Team listMembers(const std::string& teamId) const;
  store::Session addMember(const NewMember& member);
  store::Session attachExistingSession(const std::string& sessionId, const std::string& teamId,
                                       const std::optional<std::string>& roleTitle,
                                       const std::optional<std::string>& responsibilities,
                                       std::optional<double> canvasX, std::optional<double> canvasY);

  void updateRole(const RoleUpdate& update);
  void updatePosition(const std::string& sessionId, double x, double y);
  void updateFrame(const std::string& sessionId, double x, double y, std::optional<double> width,
                   std::optional<double> height);
  // The live team as a template ("A equipe não possui nós para salvar" without members).
  config::TeamTemplate exportTemplate(const std::string& teamId, const std::string& templateId,
                                      const std::string& name, const std::optional<std::string>& description);

  // A sequence or handoff edge makes the target wait for the source. The same source, target and
  // kind again answers the edge already there.
  store::TeamEdgeRecord connect(const std::string& teamId, const std::string& from, const std::string& to,
                                store::TeamEdgeKind kind, const std::optional<std::string>& label,
                                bool syncContext);
  // Removes the edge and the dependency it made; an unknown id does nothing.
  void disconnect(const std::string& edgeId);
  // Marks the edges between the two members as used in that direction; never fails.
  void recordFlow(const std::string& teamId, const std::string& from, const std::string& to) noexcept;

  // Types the task into the member's running agent, or stores it and starts the member.
  store::Session delegate(const std::string& reference, const std::string& teamId, const std::string& task,
                          const std::optional<std::string>& fromSessionId);
  // The reader (else the team's first other orchestrator) read the target's terminal; never fails.
  void recordOutputRead(const std::optional<std::string>& readerId, const std::string& targetId,
                        const std::string& teamId) noexcept;
  // The member's last `lines` lines and changed files; never fails.
  MemberOutput readOutput(const store::Session& member, int lines) const;
  // Stops the member; answers it re-read.
  store::Session stopMember(const std::string& reference, const std::string& teamId);

  // The session engine's two calls: a member finished a turn (its row as the transition stored it); a
  // dependent starts after its parent.
  void recordMemberTurnReturn(const store::Session& member) noexcept;
  std::optional<std::string> handoffPromptForDependent(const store::Session& parent,
                                                       const store::Session& child) noexcept;

  void startTeam(const std::string& teamId);
  void stopTeam(const std::string& teamId);
  // "<label>: <reason>" for every member whose worktree deletion would lose work.
  std::vector<std::string> deleteBlockers(const std::string& teamId);
  // Members sharing a worktree go before its owner, then the team row.
  void deleteTeam(const std::string& teamId, bool removeWorktrees, bool deleteBranches, bool force);

  // The prompt a member starts with, the team's opening text around its task, as the launch builds it:
  // refused (ZuntaError::invalid with its size and the limit) when it cannot fit one argument of the
  // agent's command line. Its title and responsibilities are refused past their columns' lengths.
  static void requireMemberFits(const store::TeamRecord& team, const std::string& title,
                                const std::string& responsibilities, bool orchestrator,
                                const std::optional<std::string>& prompt);

  // The refusal of a member past the team's limit.
  static foundation::ZuntaError memberLimitReached(std::size_t limit);

  // Rewrites the context document of every member whose worktree exists; never fails.
  void syncContextFiles(const std::string& teamId) noexcept;

 private:
  // A member over `memberLimit` is refused in the write that would add it, and so is one whose folder
  // cannot take the team's documents; the session made for it is deleted with its worktree and branch.
  store::Session createMemberSession(const store::TeamRecord& team, const store::Project& project,
                                     const RoleSpec& spec, const std::optional<std::string>& prompt,
                                     const std::optional<store::Session>& shareOwner,
                                     std::optional<std::size_t> memberLimit = std::nullopt);
  // Deletes a member just made, with its worktree and branch; never fails.
  void dropMember(const std::string& id) noexcept;
  // Marks the edges between the two members as used in that direction, inside `tx`; true when any.
  static bool markFlow(store::WriteTransaction& tx, const std::string& teamId, const std::string& from,
                       const std::string& to, store::TimePoint now);
  static std::string uniqueRoleId(const std::string& title, const std::vector<store::Session>& existing);
  void touchTeam(const std::string& teamId);

  Timing timing_{};
};

}  // namespace zunta::teams
