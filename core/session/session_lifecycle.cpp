#include "session/session_lifecycle.h"

#include "config/zunta_config.h"
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/session_creation.h"
#include "session/session_support.h"
#include "session/session_tools.h"
#include "store/event_record.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

using store::SessionStatus;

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
  const SessionPlacement placement = placeSession(tools().git(), request, naming.slugPart);

  const auto now = detail::now();
  const store::Session row = newSessionRow(id, request, agent.id, model, naming, placement,
                                           parent ? std::optional(parent->id) : std::nullopt, waits, now);
  try {
    store.write([&](store::WriteTransaction& tx) {
      tx.insert(row);
      auto event = store::SessionEvent::create(id, store::EventKind::created, row.status, std::nullopt, now);
      tx.insert(event);
      tx.setProjectLastUsedAt(request.project.id, now);
    });
  } catch (...) {
    placement.takeBack();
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
