#pragma once
// The objects every session command builds, in this order: configuration (with its warnings),
// paths, store, session service.
#include <memory>

#include "session/session_service.h"

namespace zunta::cli {

std::unique_ptr<session::SessionService> openSessionService();

}  // namespace zunta::cli
