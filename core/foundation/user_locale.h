#pragma once
// The locale the user asked for one kind of text, read from an environment the way the C library reads
// its own: a non-empty LC_ALL, else the category's own variable (LC_TIME, LC_NUMERIC...), else LANG. A
// variable set to the empty text counts as unset.
#include <unicode/locid.h>

#include "foundation/environment.h"

namespace zunta::foundation {

// `category` is the variable's name, "LC_TIME" for dates. "C", "POSIX" or nothing at all give ICU's
// POSIX locale; the codeset and modifier of a name ("pt_BR.UTF-8@x") are left out.
icu::Locale userLocale(const Environment& environment, const char* category);

}  // namespace zunta::foundation
