#pragma once
// Everything that differs between Linux and macOS lives behind these functions; nothing else
// in the code tests the platform.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/environment.h"

namespace zunta::foundation::platform {

// $HOME when not empty, else the password database, else "/".
std::string homeDirectory(const Environment& environment);
std::string homeDirectory();  // from this process's HOME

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

// The file of zunta's loadable module `name`: <folder of the executable>/../lib/zunta/zunta-<name>.so,
// so the build tree and an installed tree (bin/ beside lib/zunta/) both find their own; the bare file
// name (the loader's own search) when the executable cannot be told.
std::filesystem::path moduleFile(const std::string& name);

// What tells this boot of the machine from any other; nothing when it cannot be told.
std::optional<std::string> bootId();
// Whether the process `pid` runs (one of another user's counts too; one that ended and waits for its
// reaper does not).
bool processRuns(long long pid);

// Folders where package managers put command-line tools, searched after PATH, in this order.
std::vector<std::string> fixedToolFolders(const std::string& home);

// Texts that name what the platform has.
// The command that installs `package` with the system's package manager ("sudo apt install tmux" on
// Debian); `exists` tells whether a file exists (the real file system unless a test says otherwise).
std::string installCommand(const std::string& package);
std::string installCommand(const std::string& package, const std::function<bool(const std::string&)>& exists);
// The secret store as its user knows it.
std::string secretStoreName();
// While an agent's start reads secrets: the supervisor's banner, and the status detail meanwhile.
std::string secretReadBanner();
std::string secretReadDetail();

// The most bytes one argument of a command line may hold (Linux refuses more than 32 pages with the
// terminating NUL), and a whole command line with its environment (ARG_MAX).
std::size_t argumentLimit();
std::size_t commandLineLimit();

// Whether a program of the terminal `tty`'s foreground group (the group of the pane's first process
// `panePid`) is blocked reading that terminal: a program that reads typed lines, waiting for one.
// Nothing when it cannot be told.
std::optional<bool> foregroundReadsLine(long panePid, const std::string& tty);

// Whether a session bus answers: the address in DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR; with neither, only an X11 session (DISPLAY) can still start one on demand.
bool sessionBusReachable(const Environment& environment);

// How a signal sent by zunta's own D-Bus client went.
enum class BusSignal {
  sent,          // the bus has routed it
  unreachable,   // no address of the bus accepts a connection, or the bus failed once it had one
  needsLibrary,  // a transport or an authentication this client does not speak: nothing was sent
};
// Emits the signal `interfaceName`.`member` from `path`, without arguments, on the bus at `address`
// over its unix socket (EXTERNAL authentication), without loading a D-Bus library.
BusSignal emitBusSignal(const std::string& address, const char* path, const char* interfaceName,
                        const char* member);

}  // namespace zunta::foundation::platform
