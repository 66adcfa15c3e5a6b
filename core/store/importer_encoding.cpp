#include "store/importer_encoding.h"

#include <unicode/unistr.h>

#include <climits>
#include <stdexcept>
#include <string_view>

#include "foundation/icu_text.h"

namespace zunta::store {

namespace {

struct Encoding {
  const char* name;  // ICU converter name; nullptr for UTF-8
  size_t mark;       // bytes of the byte order mark to skip
};

Encoding detect(std::string_view b) {
  auto starts = [&](std::string_view prefix) { return b.substr(0, prefix.size()) == prefix; };
  using namespace std::string_view_literals;
  if (starts("\xEF\xBB\xBF"sv)) return {nullptr, 3};
  if (starts("\x00\x00\xFE\xFF"sv)) return {"UTF-32BE", 4};
  if (starts("\xFF\xFE\x00\x00"sv)) return {"UTF-32LE", 4};
  if (starts("\xFE\xFF"sv)) return {"UTF-16BE", 2};
  if (starts("\xFF\xFE"sv)) return {"UTF-16LE", 2};
  // A JSON text begins with an ASCII character: its zero bytes tell width and order.
  auto zero = [&](size_t i) { return i < b.size() && b[i] == '\0'; };
  if (b.size() >= 4 && zero(0) && zero(1) && zero(2) && !zero(3)) return {"UTF-32BE", 0};
  if (b.size() >= 4 && !zero(0) && zero(1) && zero(2) && zero(3)) return {"UTF-32LE", 0};
  if (b.size() >= 2 && zero(0) && !zero(1)) return {"UTF-16BE", 0};
  if (b.size() >= 2 && !zero(0) && zero(1)) return {"UTF-16LE", 0};
  return {nullptr, 0};
}

}  // namespace

std::string jsonTextAsUtf8(std::string bytes) {
  Encoding encoding = detect(bytes);
  if (!encoding.name) return bytes.erase(0, encoding.mark);
  std::string_view body = std::string_view(bytes).substr(encoding.mark);
  if (body.size() > size_t(INT32_MAX)) throw std::length_error("JSON text too large to convert");
  icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), encoding.name);
  return foundation::toUtf8(text);
}

}  // namespace zunta::store
