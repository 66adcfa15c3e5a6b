/*
 * Puts at most the first eight characters of a team's id into its context file's name.
 */
#include "session/launch_contributor.h"

namespace zunta::session {

std::string teamContextRelativePath(const std::string& teamId) {
  return ".zunta/team-" + teamId.substr(0, 8) + ".md";
}

}  // namespace zunta::session
