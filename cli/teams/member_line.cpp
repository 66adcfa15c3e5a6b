/*
 * Joins a member's short id, label, agent and status into one line, adding the provider to the
 * agent first so both pass through displayLine together.
 */
#include "teams/member_line.h"

#include "foundation/text.h"
#include "store/session_record.h"
#include "store/session_status.h"
#include "teams/team_requests.h"

namespace zunta::cli {

std::string memberLine(const store::Session& member) {
  std::string agent = member.agent;
  if (member.provider) agent += "·" + *member.provider;
  return member.shortId() + "  " + foundation::displayLine(teams::memberLabel(member)) + " · " +
         foundation::displayLine(agent) + " · " + std::string(store::label(member.status));
}

}  // namespace zunta::cli
