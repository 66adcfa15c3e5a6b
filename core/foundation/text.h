#pragma once
// Text helpers shared by every subsystem. "Characters" are user-perceived characters (grapheme
// clusters); cuts never split a UTF-8 sequence. Input that is not valid UTF-8 is read as if
// sanitised first.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::foundation {

// Number of user-perceived characters.
std::size_t graphemeCount(std::string_view text);
// The first `count` characters (the whole text when it is shorter).
std::string graphemePrefix(std::string_view text, std::size_t count);
// The last `count` characters.
std::string graphemeSuffix(std::string_view text, std::size_t count);
// The text split into its characters.
std::vector<std::string> graphemes(std::string_view text);

// Trim sets: Unicode white space and line breaks.
std::string trimWhitespace(std::string_view text);
// Spaces and tabs only.
std::string trimBlanks(std::string_view text);
// Unicode space separators and tabs, but not line ends.
std::string trimSpaces(std::string_view text);

// Canonical composition (NFC).
std::string toNFC(std::string_view text);
// Equal when the NFC forms are equal (no case folding, no trimming).
bool canonicallyEqual(std::string_view a, std::string_view b);

bool isValidUtf8(std::string_view text);
// Valid UTF-8: every invalid byte sequence becomes U+FFFD. Use before text from outside enters
// JSON, the database or the terminal.
std::string sanitizeUtf8(std::string_view text);

// A text from outside made safe for one line of a terminal: line breaks (a CR LF pair counts as one)
// and tabs become one blank each; every other C0 or C1 control character, DEL and every format
// character that a terminal shows as nothing or that reorders the text around it (the bidirectional
// marks, embeddings, overrides and isolates, zero width spaces and joiners of words, the byte order
// mark, tag characters) becomes U+FFFD, so no escape sequence reaches the terminal, a field never
// spans two lines and no text hides in it or reorders what follows it.
std::string displayLine(std::string_view text);
// The same, appended to `to`; answers the number of characters appended.
std::size_t appendDisplayLine(std::string& to, std::string_view text);
// The same for a text of several lines (a pane's screen, an error with a tool's output): line feeds
// and tabs stay, every other line break becomes a line feed.
std::string displayText(std::string_view text);

// A text made safe to type into a terminal: valid UTF-8, line breaks as line feeds (a CR LF pair is
// one), tabs kept, every other C0 or C1 control character and DEL removed, so nothing typed can end a
// bracketed paste or reach the program as a key.
std::string typedText(std::string_view text);

// The most characters an agent's text (a hook message, a tool's name or command) keeps when it is
// stored; the rest is cut.
inline constexpr std::size_t kStoredTextLimit = 120;
// The text, valid UTF-8, cut to its first kStoredTextLimit characters.
std::string storedText(std::string_view text);

// Lines split at "\n", "\r\n" or "\r"; no empty trailing piece for a final line end.
std::vector<std::string> splitLines(std::string_view text);

// An agent's conversation id that may go into arguments and paths: an ASCII letter or digit, then up
// to 127 more of letters, digits, ".", "_" and "-". Anything else is treated as no id at all.
bool isPlainConversationId(std::string_view id);

}  // namespace zunta::foundation
