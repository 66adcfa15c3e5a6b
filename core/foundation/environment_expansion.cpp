/*
 * Copies a text in one pass, putting values in place of references. A value goes straight to the
 * result and is not scanned again, so a "$" inside it stays as it is and references cannot loop.
 */
#include "foundation/environment_expansion.h"

#include "foundation/platform.h"

namespace zunta::foundation {
namespace {

bool isNameStart(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isNameChar(char c) {
  return isNameStart(c) || (c >= '0' && c <= '9');
}

std::string valueOf(const std::string& name, const Environment& environment) {
  // A SHELL that is set but empty is found here and gives the empty text; the fallback is for an
  // absent one.
  if (auto found = environment.find(name); found != environment.end()) return found->second;
  if (name == "SHELL") return platform::fallbackShell();
  return {};
}

}  // namespace

std::string expandEnvironment(std::string_view text, const Environment& environment) {
  if (text.find('$') == std::string_view::npos) return std::string(text);
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '$') {
      result += text[i++];
      continue;
    }
    // ${NAME}
    if (i + 2 < text.size() && text[i + 1] == '{' && isNameStart(text[i + 2])) {
      std::size_t end = i + 3;
      while (end < text.size() && isNameChar(text[end])) ++end;
      // Without "}" right after the name nothing is consumed: "${A-b}" falls through and is copied
      // as written.
      if (end < text.size() && text[end] == '}') {
        result += valueOf(std::string(text.substr(i + 2, end - i - 2)), environment);
        i = end + 1;
        continue;
      }
    }
    // $NAME
    if (i + 1 < text.size() && isNameStart(text[i + 1])) {
      std::size_t end = i + 2;
      while (end < text.size() && isNameChar(text[end])) ++end;
      result += valueOf(std::string(text.substr(i + 1, end - i - 1)), environment);
      i = end;
      continue;
    }
    result += text[i++];
  }
  return result;
}

}  // namespace zunta::foundation
