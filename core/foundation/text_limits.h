#pragma once
// How long a text from outside may be where it enters the store or an agent's command line. The
// command line and the team server refuse a longer one with a clear error; the importer cuts it.
#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace zunta::foundation {

// Characters of a name: a session's or team's name, a role title, a project's name, a model.
inline constexpr std::size_t kNameLimit = 200;
// Characters of a member's responsibilities.
inline constexpr std::size_t kResponsibilitiesLimit = 4000;

// Bytes of a prompt: it reaches the agent as one argument of its command line (a task, a goal with
// the team's opening text, a delegated task, a handoff prompt), so one argument's limit.
std::size_t promptLimit();

// ZuntaError::invalid "<what> tem N caracteres; o limite é M." when the text is longer.
void requireCharacters(std::string_view text, std::size_t limit, std::string_view what);
// ZuntaError::invalid with the prompt's size and the limit when it is longer than promptLimit().
void requirePromptFits(std::string_view prompt);
// ZuntaError::invalid when one argument is longer than one argument's limit or the whole command line
// with its environment is longer than the platform takes.
void requireCommandLineFits(const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& env);

// The text cut, when it is longer, to whole characters within `bytes` bytes.
std::string cutToBytes(std::string_view text, std::size_t bytes);

}  // namespace zunta::foundation
