#pragma once
// Lower-case ASCII names made from free text (usually Portuguese), for branches, folders and ids.
#include <string>
#include <string_view>

namespace zunta::foundation {

struct Slug {
  // The whole text folded (case and accents, pt_BR) to a-z0-9 words joined by single "-", at most
  // `maxLength` characters; never empty ("sessao" when nothing is left).
  static std::string make(std::string_view text, int maxLength);
  // Only the telling words (filler words left out), at most `maxWords` words and `maxLength`
  // characters; when no word fits, make(text, maxLength).
  static std::string summary(std::string_view text, int maxWords, int maxLength);
  // Whether a folded word is one of the filler words.
  static bool isFiller(std::string_view word);
};

}  // namespace zunta::foundation
