#pragma once
// The names of what a session service is made of and hands out, for the headers that only pass them
// along (session_service.h, service_part.h).
namespace zunta::config {
struct ZuntaConfig;
}  // namespace zunta::config
namespace zunta::foundation {
struct ZuntaPaths;
}  // namespace zunta::foundation
namespace zunta::store {
class ZuntaStore;
}  // namespace zunta::store

namespace zunta::session {

class LaunchContributor;
class ProjectResolver;
class SessionLifecycle;
class SessionService;
class SessionStatusMachine;
class SessionTools;
struct NewSession;
struct SessionWiring;
struct StartMode;
struct StatusChange;

}  // namespace zunta::session
