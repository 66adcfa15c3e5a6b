/*
 * Turns status changes of sessions into effects outside the store: a signal on the session bus,
 * desktop notifications and the start of waiting sessions. The observers share no state; what they
 * need comes with the service and the change passed to each call. The wiring function puts them
 * into one ordered list around the observers of the layer above.
 */
#include "session/engine_observers.h"

#include "foundation/change_notifier.h"
#include "session/session_service.h"
#include "session/status_machine.h"
#include "store/session_record.h"

namespace zunta::session {

using store::SessionStatus;

void ChangeSignal::changed() {
  foundation::ChangeNotifier::post(foundation::ChangeNotifier::sessionBusAddress(host_.environment()));
}

void DesktopNotifications::statusChanged(SessionService& service, const StatusChange& change) {
  const store::Session& session = change.session;
  const std::optional<std::string>& detail = session.statusDetail;
  switch (change.status()) {
    case SessionStatus::error:
      // The detail is preferred; without one the text shows the exit code, and "código -1" when
      // that is unknown too.
      service.tools().host().notify(
          session.name + " falhou",
          detail ? *detail : "código " + std::to_string(change.exitCode ? *change.exitCode : -1),
          service.paths());
      break;
    case SessionStatus::review:
      service.tools().host().notify(session.name + " terminou", "Pronto para revisar", service.paths());
      break;
    // Without a detail that says what is awaited, the session's agent is shown instead.
    case SessionStatus::waiting:
      service.tools().host().notify(session.name + " está esperando você", detail ? *detail : session.agent,
                                    service.paths());
      break;
    default:
      break;
  }
}

SessionWiring engineWiring(SessionTools tools, std::vector<std::shared_ptr<SessionObserver>> above,
                           std::shared_ptr<LaunchContributor> launch, InputWait input) {
  // The signal takes the host now, because tools is moved away in the return below.
  std::vector<std::shared_ptr<SessionObserver>> observers{std::make_shared<ChangeSignal>(tools.host()),
                                                          std::make_shared<DesktopNotifications>()};
  observers.insert(observers.end(), above.begin(), above.end());
  // Last in the list, behind the observers from above, so that the release of children follows
  // whatever those do about the parent.
  observers.push_back(std::make_shared<DependentsRelease>());
  return SessionWiring{.tools = std::move(tools),
                       .observers = std::move(observers),
                       .launch = std::move(launch),
                       .input = input};
}

void DependentsRelease::statusChanged(SessionService& service, const StatusChange& change) {
  if (store::releasesDependents(change.status())) service.status().startDependents(change.session.id);
}

}  // namespace zunta::session
