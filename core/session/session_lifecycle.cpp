#include "session/session_lifecycle.h"

#include "config/zunta_config.h"
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/creation_leftovers.h"
#include "session/session_creation.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "store/creation_record.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/transaction.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

// Written before git makes anything, so that what a killed creation leaves is found again. A branch the
// user named is asked after; a derived one holds part of the new id.
store::SessionCreation recordCreation(const store::ZuntaStore& store, const foundation::Git& git,
                                      const std::string& id, const WorktreePlan& plan,
                                      const NewSession& request) {
  const std::optional<bool> branchIsNew =
      request.branch ? std::optional(!git.branchExists(plan.repository, plan.branch)) : std::nullopt;
  const store::SessionCreation record = creationRecord(id, plan, branchIsNew, detail::now());
  store.write([&](store::WriteTransaction& tx) { tx.insert(record); });
  return record;
}

// A creation that failed takes back what it made, and drops its record once nothing of it is left.
void forgetCreation(const store::ZuntaStore& store, const foundation::Git& git,
                    const store::SessionCreation& record) noexcept {
  try {
    if (removeCreationLeftovers(git, record))
      store.write([&](store::WriteTransaction& tx) { tx.deleteSessionCreation(record.sessionId); });
  } catch (...) {
    // the record stays, for the next creation to finish
  }
}

bool unfinished(SessionStatus status) {
  return status == SessionStatus::queued || status == SessionStatus::starting ||
         status == SessionStatus::working || status == SessionStatus::waiting;
}

}  // namespace

store::Session SessionLifecycle::create(const NewSession& given) {
  const config::ZuntaConfig& config = ServicePart::config();
  const store::ZuntaStore& store = ServicePart::store();
  // Task and name come from a command line or another program: only valid UTF-8 is stored.
  NewSession request = given;
  if (request.prompt) request.prompt = foundation::sanitizeUtf8(*request.prompt);
  if (request.name) request.name = foundation::sanitizeUtf8(*request.name);
  // Bounded where they enter: the task becomes an argument of the agent's command line.
  if (request.prompt) foundation::requirePromptFits(*request.prompt);
  if (request.name) foundation::requireCharacters(*request.name, foundation::kNameLimit, "O nome");
  if (request.model) foundation::requireCharacters(*request.model, foundation::kNameLimit, "O modelo");

  const config::AgentDefinition& agent = checkedAgent(config, request.agent, request.provider);
  const std::optional<std::string> model = chosenModel(config, request.model, request.provider);
  if (request.compressor) checkCompressor(config, *request.compressor, agent.id);

  std::optional<store::Session> parent;
  if (request.dependsOn) parent = store.findSession(*request.dependsOn);
  const bool waits = parent && unfinished(parent->status);

  const std::string id = detail::newId();
  const SessionNaming naming = nameSession(id, request.name, request.prompt);
  const std::optional<foundation::Git> git = tools().git();
  // What creations killed midway left is removed before this one makes anything of its own.
  removeAbandonedCreations(store, tools(), kLockedWorktreeGrace);
  const std::optional<WorktreePlan> plan = planWorktree(git, request, naming.slugPart);
  const std::optional<store::SessionCreation> record =
      plan ? std::optional(recordCreation(store, *git, id, *plan, request)) : std::nullopt;
  SessionPlacement placement = inProjectFolder(request);
  if (plan) {
    try {
      placement = makeWorktree(*git, *plan);
    } catch (...) {
      forgetCreation(store, *git, *record);
      throw;
    }
  }

  const auto now = detail::now();
  const store::Session row = newSessionRow(id, request, agent.id, model, naming, placement,
                                           parent ? std::optional(parent->id) : std::nullopt, waits, now);
  try {
    store.write([&](store::WriteTransaction& tx) {
      tx.insert(row);
      auto event = store::SessionEvent::create(id, store::EventKind::created, row.status, std::nullopt, now);
      tx.insert(event);
      tx.setProjectLastUsedAt(request.project.id, now);
      if (record) tx.deleteSessionCreation(id);
    });
  } catch (...) {
    // What it made is known exactly here: a branch that was there before stays.
    placement.takeBack();
    if (record) {
      try {
        store.write([&](store::WriteTransaction& tx) { tx.deleteSessionCreation(id); });
      } catch (...) {
        // the record stays, and the next creation finds nothing more to remove
      }
    }
    throw;
  }
  changed();

  if (!waits && request.startNow) startCreated(row, StartMode::fresh());
  if (auto stored = store.session(id)) return *stored;
  return row;
}

void SessionLifecycle::update(const std::string& id, const std::function<void(store::Session&)>& mutate) {
  const auto now = detail::now();
  store().write([&](store::WriteTransaction& tx) {
    auto session = tx.session(id);
    if (!session) throw foundation::ZuntaError::notFound("sessão " + id);
    mutate(*session);
    session->updatedAt = now;
    tx.update(*session);
  });
  changed();
}

}  // namespace zunta::session
