/*
 * Turns free text into short names made of ASCII letters, digits and single dashes. make() folds
 * the text and replaces each run of other characters with one dash. summary() runs make() first,
 * then splits its result at the dashes and keeps the leading words that are not fillers, so both
 * share the same folding.
 */
#include "foundation/slug.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <set>
#include <vector>

#include "foundation/text.h"

namespace zunta::foundation {
namespace {

// Entries must be lower case and without accents, because they are compared with folded words:
// "voce" matches what "Você" becomes. The transparent comparator lets a string_view be looked up
// without building a string.
const std::set<std::string, std::less<>>& fillerWords() {
  static const std::set<std::string, std::less<>> words{
      "a",    "o",     "as",     "os",      "um",      "uma",      "uns",     "umas",     "de",    "da",
      "do",   "das",   "dos",    "e",       "ou",      "que",      "em",      "no",       "na",    "nos",
      "nas",  "com",   "para",   "pra",     "pro",     "por",      "pelo",    "pela",     "se",    "me",
      "te",   "eu",    "voce",   "vc",      "isso",    "isto",     "esse",    "essa",     "este",  "esta",
      "aqui", "ai",    "agora",  "entao",   "tbm",     "tambem",   "so",      "mais",     "muito", "bem",
      "ja",   "ainda", "pfvr",   "pfv",     "favor",   "porfavor", "veja",    "ve",       "ver",   "olha",
      "olhe", "quero", "queria", "preciso", "precisa", "pode",     "poderia", "consegue", "ajuda", "ajude",
      "faz",  "faca",  "fazer",  "tipo",    "ok",      "oi",       "ola",     "bom",      "dia",   "the",
      "an",   "to",    "of",     "in",      "on",      "for",      "and",     "or",       "is",    "it",
      "this", "that",  "please", "pls",     "can",     "you",      "could",   "would",    "i",     "we",
      "my",   "check", "look",   "want",    "need"};
  return words;
}

// Case and accents folded away, then lower case (Ação -> acao).
std::string fold(std::string_view text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  icu::UnicodeString source = icu::UnicodeString::fromUTF8(sanitizeUtf8(text));
  if (U_FAILURE(status)) return sanitizeUtf8(text);
  // Decomposing splits "ã" into "a" and a combining tilde, so the loop can drop the mark and keep
  // the letter.
  icu::UnicodeString decomposed = nfd->normalize(source, status);
  icu::UnicodeString bare;
  for (int32_t i = 0; i < decomposed.length();) {
    UChar32 c = decomposed.char32At(i);
    if (u_charType(c) != U_NON_SPACING_MARK) bare.append(c);
    // Steps by whole code points: a surrogate pair takes two units and must not be split.
    i += U16_LENGTH(c);
  }
  bare.foldCase();
  icu::UnicodeString composed = nfc->normalize(bare, status);
  composed.toLower(icu::Locale("pt", "BR"));
  std::string result;
  composed.toUTF8String(result);
  return result;
}

// An accented or non-Latin letter takes several bytes in UTF-8, so the size test alone rules it
// out.
bool isAsciiAlnum(const std::string& character) {
  if (character.size() != 1) return false;
  char c = character[0];
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

bool Slug::isFiller(std::string_view word) {
  return fillerWords().count(word) > 0;
}

std::string Slug::make(std::string_view text, int maxLength) {
  std::string output;
  // Starts true so that leading punctuation adds no dash.
  bool afterSeparator = true;
  // A negative length becomes 0, since a plain cast would turn it into a huge limit.
  const std::size_t limit = maxLength < 0 ? 0 : static_cast<std::size_t>(maxLength);
  for (const std::string& character : graphemes(fold(text))) {
    if (isAsciiAlnum(character)) {
      output += character;
      afterSeparator = false;
    } else {
      if (!afterSeparator) output += '-';
      afterSeparator = true;
    }
    // The cut can fall right after a dash: "ab cd" with a limit of 3 stops at "ab-", and the
    // trimming below leaves "ab".
    if (output.size() >= limit) break;
  }
  while (!output.empty() && output.back() == '-') output.pop_back();
  return output.empty() ? "sessao" : output;
}

// With 3 words and 14 characters, "Quero corrigir o login da API" becomes "corrigir-login":
// "quero", "o" and "da" are fillers, 8 + 6 fills the 14, and "api" would need 4 more.
std::string Slug::summary(std::string_view text, int maxWords, int maxLength) {
  const std::string whole = make(text, 400);
  std::vector<std::string> kept;
  int length = 0;
  std::size_t start = 0;
  while (start < whole.size()) {
    std::size_t end = whole.find('-', start);
    if (end == std::string::npos) end = whole.size();
    std::string word = whole.substr(start, end - start);
    start = end + 1;
    if (word.empty() || isFiller(word)) continue;
    if (static_cast<int>(kept.size()) >= maxWords) break;
    // Every word but the first also pays for the dash that joins it.
    const int cost = static_cast<int>(word.size()) + (kept.empty() ? 0 : 1);
    // Stops at the first word that does not fit rather than trying shorter ones later, so no word
    // is skipped for its length.
    if (length + cost > maxLength) break;
    kept.push_back(std::move(word));
    length += cost;
  }
  // Reached when the text is all fillers or its first useful word is too long. The plain slug then
  // keeps the fillers and may cut inside a word.
  if (kept.empty()) return make(text, maxLength);
  std::string joined;
  for (const auto& word : kept) joined += (joined.empty() ? "" : "-") + word;
  return joined;
}

}  // namespace zunta::foundation
