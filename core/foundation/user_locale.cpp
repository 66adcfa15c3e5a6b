/*
 * Picks the first non-empty variable in order of precedence and trims it to a name ICU can take.
 */
#include "foundation/user_locale.h"

#include <string>

namespace zunta::foundation {

icu::Locale userLocale(const Environment& environment, const char* category) {
  std::string name;
  for (const char* variable : {"LC_ALL", category, "LANG"}) {
    if (auto value = nonEmpty(environment, variable)) {
      name = *value;
      break;
    }
  }
  // With neither mark present the search gives npos and substr keeps the whole name; "C.UTF-8"
  // becomes "C" and takes the POSIX branch below.
  name = name.substr(0, name.find_first_of(".@"));
  if (name.empty() || name == "C" || name == "POSIX") return icu::Locale("en_US_POSIX");
  return icu::Locale(name.c_str());
}

}  // namespace zunta::foundation
