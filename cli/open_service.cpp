#include "open_service.h"

#include "foundation/paths.h"
#include "shared.h"
#include "store/zunta_store.h"
#include "teams/composition.h"

namespace zunta::cli {

std::unique_ptr<session::SessionService> openSessionService() {
  // The configuration first, so its warnings show even when the store cannot be opened.
  config::ZuntaConfig config = loadConfig();
  store::ZuntaStore store = store::ZuntaStore::open(foundation::ZuntaPaths::standard());
  return teams::composeSessionService(std::move(store), std::move(config));
}

}  // namespace zunta::cli
