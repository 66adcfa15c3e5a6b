/*
 * Changes a session's name and its pinned and hidden flags, each through update() with a small
 * edit of the row.
 */
#include "foundation/text.h"
#include "foundation/text_limits.h"
#include "foundation/zunta_error.h"
#include "session/session_lifecycle.h"
#include "store/session_record.h"

namespace zunta::session {

void SessionLifecycle::rename(const std::string& id, const std::string& name) {
  // Trimmed before both checks: a name of spaces alone is refused, and outer spaces do not count
  // towards the limit.
  const std::string trimmed = foundation::trimWhitespace(foundation::sanitizeUtf8(name));
  if (trimmed.empty()) throw foundation::ZuntaError::invalid("O nome não pode ficar vazio");
  foundation::requireCharacters(trimmed, foundation::kNameLimit, "O nome");
  update(id, [&](store::Session& session) {
    session.name = trimmed;
    // Marks the name as given, as creation does.
    session.customName = true;
  });
}

void SessionLifecycle::setPinned(const std::string& id, bool pinned) {
  update(id, [&](store::Session& session) { session.pinned = pinned; });
}

void SessionLifecycle::setHidden(const std::string& id, bool hidden) {
  update(id, [&](store::Session& session) { session.hidden = hidden; });
}

}  // namespace zunta::session
