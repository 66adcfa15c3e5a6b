/*
 * Three ways to go on from an existing session: start it again, fork it into a new one, or open a
 * plain terminal in its folder. The two that make a session store its row first and then pass it
 * to startCreated, which records a failed start on that row and rethrows. All three end by reading
 * the row again, because starting changes it; the copy in hand is returned only when the row can
 * no longer be read.
 */
#include "config/agent_definition.h"
#include "foundation/tmux.h"
#include "foundation/zunta_error.h"
#include "session/session_launch.h"
#include "session/session_lifecycle.h"
#include "session/session_support.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/project_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

// A missing project stops the caller with notFound before it has created any row.
store::Project projectOf(const store::ZuntaStore& store, const store::Session& session) {
  auto project = store.project(session.projectId);
  if (!project) throw foundation::ZuntaError::notFound("projeto da sessão");
  return *project;
}

}  // namespace

store::Session SessionLifecycle::resume(const std::string& reference) {
  const store::Session found = store().findSession(reference);
  // When the session is already running, start returns without launching, so resuming it twice
  // just gives back its row.
  start(found, StartMode::resume());
  if (auto stored = store().session(found.id)) return *stored;
  return found;
}

std::optional<std::string> SessionLifecycle::resumeNotice(const store::Session& session) const {
  const auto found = config().agents.find(session.agent);
  // An agent no longer in the configuration gives no notice, as there is no definition to judge by
  // or name to show.
  if (found == config().agents.end() || !resumeOpensNewConversation(session, found->second))
    return std::nullopt;
  return "o " + found->second.name +
         " não tem como retomar a conversa anterior desta sessão (o id dela não é conhecido); uma conversa "
         "nova foi aberta no worktree";
}

store::Session SessionLifecycle::fork(const std::string& reference) {
  const store::ZuntaStore& store = ServicePart::store();
  const store::Session source = store.findSession(reference);
  NewSession request;
  request.project = projectOf(store, source);
  request.name = "Fork de " + source.name;
  request.agent = source.agent;
  request.provider = source.provider;
  request.model = source.model;
  request.compressor = source.compressor;
  // The fork sees the source's committed work.
  request.baseBranch = source.branch ? source.branch : source.baseBranch;
  request.useWorktree = source.usesWorktree;
  // The start waits for startCreated below, which needs a mode that depends on the source's
  // conversation.
  request.startNow = false;
  const store::Session created = create(request);

  // With a nativeId of "abc" the pane runs "run <id> --fork abc"; without one there is no
  // conversation to branch from, and the plain "run <id>" starts afresh on the same base branch.
  startCreated(created, source.nativeId ? StartMode::fork(*source.nativeId) : StartMode::fresh());
  // Reached only after a successful start: a failed one throws above, leaving the new row without
  // a fork event.
  status().record(created.id, store::EventKind::fork, source.id);
  if (auto stored = store.session(created.id)) return *stored;
  return created;
}

store::Session SessionLifecycle::newTerminal(const std::string& reference) {
  const store::ZuntaStore& store = ServicePart::store();
  const store::Session source = store.findSession(reference);
  const store::Project project = projectOf(store, source);

  const std::string id = detail::newId();
  const auto now = detail::now();
  store::NewSession fields;
  fields.id = id;
  fields.projectId = project.id;
  fields.name = "Terminal · " + source.name;
  fields.agent = config::kPlainTerminal;
  fields.worktreePath = source.worktreePath;
  fields.branch = source.branch;
  fields.baseBranch = source.baseBranch;
  // The folder belongs to the source: deleting the terminal never removes it.
  fields.usesWorktree = false;
  // Built from the new id, so the terminal gets its own tmux session beside the source's.
  fields.tmuxName = store::Session::ownTmuxName(id);
  fields.tmuxServer = foundation::Tmux::zuntaServer;
  fields.status = store::SessionStatus::starting;
  fields.createdAt = now;
  const store::Session row = store::Session::create(fields);

  // One transaction, so the row is not stored without its created event; both carry the same time.
  store.write([&](store::WriteTransaction& tx) {
    tx.insert(row);
    auto event = store::SessionEvent::create(id, store::EventKind::created, row.status,
                                             "terminal de " + source.id, now);
    tx.insert(event);
  });
  startCreated(row, StartMode::fresh());  // gives the change signal
  if (auto stored = store.session(id)) return *stored;
  return row;
}

}  // namespace zunta::session
