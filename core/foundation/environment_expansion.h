#pragma once
// Expansion of $NAME and ${NAME} references in a command text.
#include <string>
#include <string_view>

#include "foundation/environment.h"

namespace zunta::foundation {

// Replaces each reference (NAME = letter or "_", then letters, digits or "_") left to right with
// its value in `environment`; an unset SHELL becomes the platform's fallback shell, any other
// unset name the empty text. Everything else is copied unchanged. Never fails.
std::string expandEnvironment(std::string_view text, const Environment& environment);

}  // namespace zunta::foundation
