#include "session/session_service.h"

#include "foundation/change_notifier.h"
#include "foundation/zunta_error.h"
#include "session/session_support.h"

namespace zunta::session {

std::string SessionService::StartMode::eventKind() const {
  switch (kind) {
    case Kind::resume:
      return "resume";
    case Kind::fork:
      return "fork";
    case Kind::handoff:
      return "swap-agent";
    case Kind::fresh:
      break;
  }
  return "start";
}

SessionService::SessionService(store::ZuntaStore store, config::ZuntaConfig config)
    : store_(std::move(store)), config_(std::move(config)) {
  teams_ = makeTeamHooks(*this);
}

std::unique_ptr<SessionService> SessionService::open() {
  auto store = store::ZuntaStore::open(foundation::ZuntaPaths::standard());
  auto config = config::ZuntaConfig::load(foundation::ZuntaPaths::standard());
  return std::make_unique<SessionService>(std::move(store), std::move(config));
}

const foundation::ZuntaPaths& SessionService::paths() const {
  return store_.paths();
}

void SessionService::update(const std::string& id, const std::function<void(store::Session&)>& mutate) {
  const auto now = detail::now();
  store_.write([&](store::WriteTransaction& tx) {
    auto session = tx.session(id);
    if (!session) throw foundation::ZuntaError::notFound("sessão " + id);
    mutate(*session);
    session->updatedAt = now;
    tx.update(*session);
  });
  foundation::ChangeNotifier::post();
}

}  // namespace zunta::session
