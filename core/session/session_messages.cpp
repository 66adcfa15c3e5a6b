#include <string>

#include "foundation/text.h"
#include "foundation/zunta_error.h"
#include "session/input_readiness.h"
#include "session/session_lifecycle.h"
#include "session/session_tools.h"
#include "session/session_wiring.h"
#include "session/status_machine.h"
#include "store/session_record.h"
#include "store/zunta_store.h"

namespace zunta::session {
namespace {

// The event keeps the beginning of a message only.
constexpr std::size_t kMessageDetailCharacters = 200;

}  // namespace

void SessionLifecycle::message(const std::string& reference, const std::string& text, bool enter) {
  const store::Session session = store().findSession(reference);
  const foundation::Tmux tmux = tools().requireTmux(session.tmuxServer, session.tmuxSocket);
  if (!tmux.hasSession(session.tmuxName))
    throw foundation::ZuntaError::invalid("A sessão " + session.name + " não está rodando");

  // Typed before the agent reads its terminal, into a question or into the shell it left, the text
  // would be lost or misread and still counted as sent.
  typeInto(service_, session, tmux, text, Typed::message, wiring().input, enter);
  status().record(session.id, store::EventKind::message,
                  foundation::graphemePrefix(foundation::sanitizeUtf8(text), kMessageDetailCharacters));
}

}  // namespace zunta::session
