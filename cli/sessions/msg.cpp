#include <iostream>
#include <iterator>
#include <string_view>

#include "commands.h"
#include "foundation/text.h"
#include "open_service.h"
#include "session/session_lifecycle.h"
#include "session/session_service.h"

namespace zunta::cli {
namespace {

// The length of the line-end character at the start (or, with `atEnd`, the end) of `text`, or 0:
// U+000A to U+000D, U+0085, U+2028, U+2029.
std::size_t lineEndAt(std::string_view text, bool atEnd) {
  auto matches = [&](std::string_view ending) {
    return text.size() >= ending.size() && (atEnd ? text.substr(text.size() - ending.size()) == ending
                                                  : text.substr(0, ending.size()) == ending);
  };
  for (std::string_view ending : {"\n", "\v", "\f", "\r", "\xC2\x85", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    if (matches(ending)) return ending.size();
  return 0;
}

// Line ends go at both ends only; blanks, tabs and inner line breaks stay.
std::string trimLineEnds(std::string_view text) {
  while (std::size_t n = lineEndAt(text, false)) text.remove_prefix(n);
  while (std::size_t n = lineEndAt(text, true)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace

void addMsg(Command& root) {
  Command cmd = root.subcommand("msg", "Digita uma mensagem no terminal da sessão.");
  auto reference = std::make_shared<std::string>();
  auto text = std::make_shared<std::string>();
  auto noEnter = std::make_shared<bool>(false);
  cmd.option("session", *reference).required();
  Option textOption = cmd.option("text", *text, "Texto. Sem argumento, lê da entrada padrão.");
  cmd.flag("--no-enter", *noEnter, "Não aperta Enter no fim.");
  cmd.run([reference, text, noEnter, textOption] {
    // Standard input is read before anything else, even when the reference turns out wrong.
    std::string message = *text;
    if (!textOption.given()) {
      std::string input{std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>()};
      message = foundation::sanitizeUtf8(input);
    }
    auto service = openSessionService();
    service->lifecycle().message(*reference, trimLineEnds(message), !*noEnter);
  });
}

}  // namespace zunta::cli
