#include "open_service.h"

#include "foundation/paths.h"
#include "session/session_service.h"
#include "shared.h"
#include "store/zunta_store.h"
#include "teams/composition.h"

namespace zunta::cli {

std::unique_ptr<session::SessionService> openSessionService() {
  const auto paths = standardPaths();
  // Without files of the user's the configuration is the embedded catalogs alone, which hold no
  // issue: it is loaded when the command first needs it (a listing or a hook may not). With them it
  // is loaded first, so that their warnings show even when the store cannot be opened.
  if (!config::ZuntaConfig::hasUserFiles(paths))
    return teams::composeSessionService(store::ZuntaStore::open(paths), [] { return loadConfig(); });
  config::ZuntaConfig config = loadConfig();
  store::ZuntaStore store = store::ZuntaStore::open(paths);
  return teams::composeSessionService(std::move(store), std::move(config));
}

}  // namespace zunta::cli
