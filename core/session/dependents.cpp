// The release of queued sessions when the session they wait for finishes, and the change of what a
// session waits for.
#include <set>

#include "foundation/zunta_error.h"
#include "session/launch_contributor.h"
#include "session/session_lifecycle.h"
#include "session/session_support.h"
#include "session/status_machine.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {

using store::SessionStatus;

// Checks and changes the status in one write transaction, so of several callers racing for a
// session only the first finds it queued and gets true; whoever gets false must not start it. The
// event is stored together with the change.
bool SessionStatusMachine::claimQueued(const std::string& id, const StartMode& mode) {
  const auto now = detail::now();
  const bool claimed = store().write([&](store::WriteTransaction& tx) {
    auto session = tx.session(id);
    if (!session || session->status != SessionStatus::queued) return false;
    session->status = SessionStatus::starting;
    session->statusDetail = std::nullopt;
    session->updatedAt = now;
    session->statusChangedAt = now;
    tx.update(*session);
    auto event =
        store::SessionEvent::create(id, mode.eventKind(), SessionStatus::starting, std::nullopt, now);
    tx.insert(event);
    return true;
  });
  // Announced after the write has returned, so that a listener reading the store finds the new
  // status.
  if (claimed) changed();
  return claimed;
}

std::vector<store::Session> SessionStatusMachine::queuedDependents(const std::string& parentId) const {
  return store().read([&](store::ReadTransaction& tx) { return tx.queuedDependentsOf(parentId); });
}

void SessionStatusMachine::startDependents(const std::string& parentId) {
  std::optional<store::Session> parent;
  try {
    // A parent that cannot be read costs the children their handoff prompt, not their start.
    parent = store().session(parentId);
  } catch (const std::exception&) {
    // no parent to hand over from
  }
  // Listing the children is outside the catch: a failure there reaches the caller.
  startReleased(queuedDependents(parentId), parent);
}

void SessionStatusMachine::startReleased(const std::vector<store::Session>& children,
                                         const std::optional<store::Session>& parent) {
  const store::ZuntaStore& store = ServicePart::store();
  for (const store::Session& child : children) {
    try {
      std::optional<std::string> prompt;
      // Built before the claim, because the claim records the event kind of the mode that the
      // prompt decides.
      if (parent) prompt = launchContributor().handoffPromptForDependent(service_, *parent, child);
      const StartMode mode = prompt ? StartMode::handoff(*prompt) : StartMode::fresh();
      // Another producer may have released the same child a moment ago: only the claimer starts it.
      if (!claimQueued(child.id, mode)) continue;
      // Read again, since child is a snapshot from before the claim and still says queued.
      auto claimed = store.session(child.id);
      if (!claimed) continue;
      lifecycle().start(*claimed, mode);
    } catch (const std::exception& failure) {
      // The failure is recorded on the child itself, with its message, and the loop goes on.
      try {
        transition(child.id, SessionStatus::error, store::EventKind::startFailed, std::string(failure.what()),
                   std::nullopt);
      } catch (...) {
        // one child's failure never stops the others
      }
    }
  }
}

void SessionStatusMachine::setDependency(const std::string& id, const std::optional<std::string>& parent) {
  const store::ZuntaStore& store = ServicePart::store();
  if (parent) {
    // The database refuses a dependency on a session that does not exist: say so plainly.
    if (!store.session(*parent)) throw foundation::ZuntaError::notFound("sessão " + *parent);
    // Walks up from the new parent; meeting id means a circle. If B waits for A and C for B,
    // making A wait for C visits C, B, A and throws. A session told to wait for itself throws at
    // the first step. The visited set ends the walk should the stored links already form a loop.
    std::set<std::string> visited;
    std::string current = *parent;
    while (visited.insert(current).second) {
      if (current == id) throw foundation::ZuntaError::invalid("Isso criaria uma dependência circular");
      auto session = store.session(current);
      if (!session || !session->dependsOn) break;
      current = *session->dependsOn;
    }
  }
  lifecycle().update(id, [&](store::Session& s) { s.dependsOn = parent; });

  auto session = store.session(id);
  if (!session || session->status != SessionStatus::queued) return;
  if (parent) {
    auto parentSession = store.session(*parent);
    // The session keeps waiting only while its parent exists in a status that releases nobody;
    // otherwise, or with the dependency removed, it starts at once.
    if (parentSession && !store::releasesDependents(parentSession->status)) return;
  }
  // The claim settles a race with startDependents. Unlike there, this start carries no handoff
  // prompt and its failure is thrown to the caller.
  if (!claimQueued(id, StartMode::fresh())) return;
  if (auto claimed = store.session(id)) lifecycle().start(*claimed, StartMode::fresh());
}

}  // namespace zunta::session
