#pragma once
// The session service of a command, built the same way in every process (teams/composition.h).
#include <memory>

namespace zunta::session {
class SessionService;
}  // namespace zunta::session

namespace zunta::cli {

// In this order: configuration (with its warnings), paths, store, then the composed service.
std::unique_ptr<session::SessionService> openSessionService();

}  // namespace zunta::cli
