/*
 * Measures texts against limits on characters, on the bytes of one argument and on a whole command
 * line. The require functions throw ZuntaError::invalid with a Portuguese message and otherwise
 * return silently, while cutToBytes shortens instead of refusing. requireCommandLineFits puts each
 * argument through requirePromptFits before it judges the total.
 */
#include "foundation/text_limits.h"

#include "foundation/platform.h"
#include "foundation/text.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

std::size_t promptLimit() {
  return platform::argumentLimit();
}

void requireCharacters(std::string_view text, std::size_t limit, std::string_view what) {
  if (text.size() <= limit) return;  // never more characters than bytes
  const std::size_t count = graphemeCount(text);
  if (count <= limit) return;
  throw ZuntaError::invalid(std::string(what) + " tem " + std::to_string(count) + " caracteres; o limite é " +
                            std::to_string(limit) + ".");
}

void requirePromptFits(std::string_view prompt) {
  if (prompt.size() <= promptLimit()) return;
  throw ZuntaError::invalid("O prompt do agente teria " + std::to_string(prompt.size()) +
                            " bytes, mais que os " + std::to_string(promptLimit()) +
                            " bytes que um argumento da linha de comando aceita. Nada foi feito: encurte o "
                            "texto ou ponha-o num arquivo e peça ao agente que o leia.");
}

void requireCommandLineFits(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env) {
  std::size_t total = 0;
  for (const std::string& arg : argv) {
    requirePromptFits(arg);
    // An argument costs its bytes, its closing NUL and its pointer in argv: "ls" counts 2 + 1 + 8
    // = 11 on a 64-bit system.
    total += arg.size() + 1 + sizeof(char*);
  }
  // The 2 covers the "=" and the NUL of "NAME=value".
  for (const auto& [name, value] : env) total += name.size() + value.size() + 2 + sizeof(char*);
  if (total <= platform::commandLineLimit()) return;
  throw ZuntaError::invalid("A linha de comando do agente teria " + std::to_string(total) +
                            " bytes com o ambiente, mais que os " +
                            std::to_string(platform::commandLineLimit()) + " bytes que o sistema aceita.");
}

std::string cutToBytes(std::string_view text, std::size_t bytes) {
  std::string valid = sanitizeUtf8(text);
  if (valid.size() <= bytes) return valid;
  // The characters of a window a little past the cut: whole ones only, as many as fit.
  std::string cut;
  // The window's end may split a character, but a piece reaching that far already takes the total
  // past `bytes`, so the loop stops before adding it.
  for (const std::string& character : graphemes(std::string_view(valid).substr(0, bytes + 64))) {
    if (cut.size() + character.size() > bytes) break;
    cut += character;
  }
  return cut;
}

}  // namespace zunta::foundation
