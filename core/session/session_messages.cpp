#include "foundation/executable_locator.h"
#include "foundation/text.h"
#include "foundation/tmux.h"
#include "foundation/zunta_error.h"
#include "session/session_service.h"

namespace zunta::session {
namespace {

// The event keeps the beginning of a message only.
constexpr std::size_t kMessageDetailCharacters = 200;

}  // namespace

void SessionService::message(const std::string& reference, const std::string& text, bool enter) {
  const store::Session session = store_.findSession(reference);
  auto tmuxPath = foundation::ExecutableLocator::shared().locate("tmux");
  if (!tmuxPath) throw foundation::ZuntaError::tmuxMissing();
  foundation::Tmux tmux(*tmuxPath, session.tmuxServer);
  if (!tmux.hasSession(session.tmuxName))
    throw foundation::ZuntaError::invalid("A sessão " + session.name + " não está rodando");

  tmux.send(session.tmuxName, text, enter);
  record(session.id, "message",
         foundation::graphemePrefix(foundation::sanitizeUtf8(text), kMessageDetailCharacters));
}

}  // namespace zunta::session
