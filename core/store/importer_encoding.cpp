#include "store/importer_encoding.h"

#include <unicode/unistr.h>

#include <climits>
#include <nlohmann/json.hpp>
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

bool numberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// The parser's own judgement of one number token.
bool overflows(std::string_view token) {
  try {
    return nlohmann::json::parse(token).is_discarded();
  } catch (const nlohmann::json::out_of_range&) {
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;  // not a number the parser takes: it refuses the document for it itself
  }
}

}  // namespace

void boundOverflowingNumbers(std::string& text) {
  std::string kept;
  std::size_t copied = 0;
  bool replaced = false;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '"') {  // a string, escapes and all
      for (++i; i < text.size() && text[i] != '"'; ++i)
        if (text[i] == '\\') ++i;
      ++i;
      continue;
    }
    if (text[i] != '-' && (text[i] < '0' || text[i] > '9')) {
      ++i;
      continue;
    }
    const std::size_t start = i;
    bool exponent = false;
    for (; i < text.size() && numberCharacter(text[i]); ++i)
      exponent = exponent || text[i] == 'e' || text[i] == 'E';
    // Only an exponent or more than 308 digits can leave a double's range.
    const std::string_view token = std::string_view(text).substr(start, i - start);
    if ((!exponent && token.size() <= 308) || !overflows(token)) continue;
    kept.append(text, copied, start - copied);
    kept += token.front() == '-' ? "-1e308" : "1e308";
    copied = i;
    replaced = true;
  }
  if (!replaced) return;
  kept.append(text, copied);
  text = std::move(kept);
}

std::string jsonTextAsUtf8(std::string bytes) {
  Encoding encoding = detect(bytes);
  if (!encoding.name) return bytes.erase(0, encoding.mark);
  std::string_view body = std::string_view(bytes).substr(encoding.mark);
  if (body.size() > size_t(INT32_MAX)) throw std::length_error("JSON text too large to convert");
  icu::UnicodeString text(body.data(), static_cast<int32_t>(body.size()), encoding.name);
  return foundation::toUtf8(text);
}

}  // namespace zunta::store
