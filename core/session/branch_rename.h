#pragma once
// The session's automatic branch follows its title while it still has the name it was created
// with, has no upstream, and the new name is free. Never fails.
#include <string>

namespace zunta::session {

class SessionService;

// "zunta/" + the summary slug of the text (at most 5 words, 32 characters) + "-" + the id's first 4.
std::string automaticBranchName(const std::string& text, const std::string& sessionId);
void renameAutoBranch(SessionService& service, const std::string& id, const std::string& title);

}  // namespace zunta::session
