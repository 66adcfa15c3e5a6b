/*
 * Gives the commands one shared host and the standard paths derived from its environment.
 */
#include "shared.h"
#include "teams/composition.h"

namespace zunta::cli {

const foundation::Host& host() {
  return teams::processHost();
}

foundation::ZuntaPaths standardPaths() {
  return foundation::ZuntaPaths::standard(host().environment());
}

}  // namespace zunta::cli
