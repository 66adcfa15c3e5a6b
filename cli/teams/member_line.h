#pragma once
// How the team commands name a member on one line.
#include <string>

#include "store/record_types.h"

namespace zunta::cli {

// "<short id>  <label> · <agent>[·<provider>] · <status>".
std::string memberLine(const store::Session& member);

}  // namespace zunta::cli
