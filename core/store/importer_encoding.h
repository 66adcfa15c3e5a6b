#pragma once
// JSON documents in any encoding JSON allows (UTF-8, UTF-16 or UTF-32, either byte order, with or
// without a byte order mark) turned into UTF-8 text for the parser.
#include <string>

namespace zunta::store {

// The encoding is told by the byte order mark, else by where the zero bytes of the first (ASCII)
// characters fall. Sequences that do not convert become U+FFFD; UTF-8 is handed on untouched
// (less its mark), so the parser still refuses invalid bytes.
std::string jsonTextAsUtf8(std::string bytes);

// Every number of the JSON text too large for a double (1e400), which the parser refuses and would
// cost the whole document, becomes 1e308 of its sign: a number that every conversion of a count,
// cost, date or whole number finds out of range, so it is counted only where a row uses it.
void boundOverflowingNumbers(std::string& text);

}  // namespace zunta::store
