/*
 * Loads the configuration from the standard paths and warns of each issue, but still returns what
 * was loaded.
 */
#include "foundation/paths.h"
#include "shared.h"

namespace zunta::cli {

config::ZuntaConfig loadConfig() {
  config::ZuntaConfig loaded = config::ZuntaConfig::load(standardPaths());
  for (const config::ConfigIssue& issue : loaded.issues)
    warn("[" + issue.section + "] " + issue.message + " (entrada ignorada)");
  return loaded;
}

}  // namespace zunta::cli
