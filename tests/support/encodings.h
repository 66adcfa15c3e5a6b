#pragma once
// UTF-8 text written as UTF-16 or UTF-32 in either byte order, for files of other programs.
#include <unicode/unistr.h>

#include <string>

#include "foundation/icu_text.h"

namespace zunta::testing {

enum class Encoding { utf8, utf16le, utf16leMarked, utf16be, utf32le };

inline std::string encoded(const std::string& utf8, Encoding encoding) {
  if (encoding == Encoding::utf8) return utf8;
  const char* name = encoding == Encoding::utf16be   ? "UTF-16BE"
                     : encoding == Encoding::utf32le ? "UTF-32LE"
                                                     : "UTF-16LE";
  icu::UnicodeString text = foundation::toUnicode(utf8);
  int32_t size = text.extract(0, text.length(), nullptr, 0, name);
  std::string bytes(static_cast<size_t>(size), '\0');
  text.extract(0, text.length(), bytes.data(), size, name);
  if (encoding == Encoding::utf16leMarked) bytes.insert(0, "\xFF\xFE");
  return bytes;
}

}  // namespace zunta::testing
