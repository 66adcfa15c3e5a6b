#pragma once
// Small text helpers shared by the launch planning files and the handoff prompt.
#include <string>
#include <string_view>
#include <vector>

namespace zunta::session {

// A command text split at single spaces with empty pieces dropped; quotes mean nothing here.
std::vector<std::string> commandWords(std::string_view text);

// Every occurrence of `from` replaced by `to`, left to right; the inserted text is not scanned again.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace zunta::session
