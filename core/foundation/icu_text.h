#pragma once
// Moving text between UTF-8 and ICU's UTF-16 strings.
#include <unicode/unistr.h>

#include <string>
#include <string_view>

namespace zunta::foundation {

inline icu::UnicodeString toUnicode(std::string_view text) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

inline std::string toUtf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

}  // namespace zunta::foundation
