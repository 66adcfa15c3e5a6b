/*
 * Turns a command text into words in one scan: commandWords looks for quoted stretches, hands the
 * unquoted text before each one and then the stretch itself to a WordBuilder, which joins adjacent
 * pieces and cuts at spaces. Expansion runs on each piece after the quotes are found, so a quote
 * character inside a variable's value is ordinary text.
 */
#include "foundation/command_words.h"

#include "foundation/environment_expansion.h"

namespace zunta::foundation {
namespace {

class WordBuilder {
 public:
  // Text that splits at its spaces.
  void unquoted(std::string_view text) {
    for (char c : text) {
      if (c == ' ') {
        finish();
      } else {
        word_ += c;
        open_ = true;
      }
    }
  }
  // Text that stays inside the current word, even when empty.
  void quoted(std::string_view text) {
    word_ += text;
    open_ = true;
  }
  std::vector<std::string> done() {
    finish();
    return std::move(words_);
  }

 private:
  void finish() {
    if (open_) words_.push_back(std::move(word_));
    word_.clear();
    open_ = false;
  }
  std::vector<std::string> words_;
  std::string word_;
  // Tells an empty quoted word from no word: '' sets it while word_ stays empty, so finish() still
  // pushes a word, whereas two spaces in a row push nothing.
  bool open_ = false;
};

}  // namespace

std::vector<std::string> commandWords(std::string_view text, const Environment& environment) {
  WordBuilder words;
  std::size_t runStart = 0;  // the unquoted text not yet taken
  std::size_t at = 0;
  while (at < text.size()) {
    const char quote = text[at];
    const std::size_t close =
        quote == '\'' || quote == '"' ? text.find(quote, at + 1) : std::string_view::npos;
    if (close == std::string_view::npos) {
      ++at;
      continue;
    }
    words.unquoted(expandEnvironment(text.substr(runStart, at - runStart), environment));
    const std::string_view inside = text.substr(at + 1, close - at - 1);
    words.quoted(quote == '"' ? expandEnvironment(inside, environment) : std::string(inside));
    at = runStart = close + 1;
  }
  words.unquoted(expandEnvironment(text.substr(runStart), environment));
  return words.done();
}

}  // namespace zunta::foundation
