#pragma once
// The words of a command text as an agent's `cmd` is written.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation {

// Splits at unquoted spaces (U+0020 only), dropping empty pieces, with $NAME and ${NAME} references
// expanded (environment_expansion.h). Quotes let a word hold spaces, as a program under
// "/home/a b/bin" needs: '...' is taken literally, "..." expands its references, and neither is split;
// an unquoted reference's value is split at its spaces like the text around it. Pieces written
// together form one word, and a quoted empty text is a word. A quote without a closing partner is an
// ordinary character, so a text without quotes splits as it always did.
std::vector<std::string> commandWords(std::string_view text, const Environment& environment);

}  // namespace zunta::foundation
