#include "session/launch_request.h"

#include "foundation/text.h"

namespace zunta::session {

bool isUsableConversationId(std::string_view id) { return foundation::isPlainConversationId(id); }

}  // namespace zunta::session
