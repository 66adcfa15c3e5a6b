#pragma once
// Everything that differs between Linux and macOS lives behind these functions; nothing else
// in the code tests the platform.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation::platform {

// $HOME when not empty, else the password database, else "/".
std::string homeDirectory(const Environment& environment);
std::string homeDirectory();  // from the process environment

// Where state lives when ZUNTA_STATE_DIR is not set: $XDG_STATE_HOME/zunta, else ~/.local/state/zunta.
std::filesystem::path defaultStateDir(const Environment& environment);

// The shell to use where SHELL is unset: the user's shell from the password database, else /bin/sh.
std::string fallbackShell();

// True when the C library can load the named locale.
bool localeExists(const std::string& name);
// The UTF-8 locale used when the preferred one does not exist.
std::string fallbackUTF8Locale();

// The running executable with its symbolic links resolved; nothing when it cannot be told.
std::optional<std::filesystem::path> ownExecutable();

// Folders where package managers put command-line tools, searched after PATH, in this order.
std::vector<std::string> fixedToolFolders(const std::string& home);

}  // namespace zunta::foundation::platform
