/*
 * Drives one tmux server by running the tmux executable for each request and reading its exit
 * status and output. Requests pass through tmux() or startTmux(), which put the server's selector
 * before the arguments, while session names become targets through exact() and pane(). Queries
 * such as hasSession() and displayed() turn a failure into an empty answer; creating a session,
 * typing and pasting throw when tmux refuses. Sending text follows a fixed order: type or paste,
 * wait, then Enter, and sendInstruction() compares the screen before and after to decide whether
 * Enter is needed again.
 */
#include "foundation/tmux.h"

#include <unistd.h>
#include <uuid/uuid.h>

#include <cctype>
#include <filesystem>
#include <thread>

#include "foundation/environment.h"
#include "foundation/executable_locator.h"
#include "foundation/string_restrict.h"
#include "foundation/text.h"
#include "foundation/unix_socket.h"
#include "foundation/zunta_error.h"

namespace zunta::foundation {

namespace {

// The "=" makes tmux match the whole session name. Without it tmux also accepts a prefix or a
// pattern, so a kill aimed at "work" could end "work-2".
std::string exact(const std::string& name) {
  return Tmux::literal("=" + name);
}
// The closing ":" makes the target a session, of which tmux takes the current window's active
// pane. As the result ends in ":", passing it through literal() again, as captureScreen() does,
// changes nothing.
std::string pane(const std::string& name) {
  return Tmux::literal("=" + name + ":");
}

// A typed text (typedText) that goes as one paste: a line feed or a tab typed as keys would act as
// Enter or Tab.
bool pastedWhole(const std::string& typed) {
  // The limit counts bytes, not characters: 4096 bytes are still typed, 4097 are pasted.
  return typed.find_first_of("\n\t") != std::string::npos || typed.size() > Tmux::maxTypedBytes;
}

// A random name keeps two pastes running at once on the same server from overwriting each other's
// buffer.
std::string bufferName() {
  uuid_t id;
  uuid_generate_random(id);
  // uuid_unparse_upper writes 36 characters and a terminating NUL; only the first 8, the hex
  // digits before the first "-", go into the name.
  char text[37];
  uuid_unparse_upper(id, text);
  return "zunta-" + std::string(text, 8);
}

void sleepFor(std::chrono::milliseconds delay) {
  if (delay.count() > 0) std::this_thread::sleep_for(delay);
}

// The names list-sessions printed, one a line.
std::vector<std::string> sessionNames(const std::string& out) {
  std::vector<std::string> names;
  for (auto& line : splitLines(trimWhitespace(out))) {
    if (!line.empty()) names.push_back(std::move(line));
  }
  return names;
}

}  // namespace

// terminal-features is an array option, so setting index 90 leaves its other entries as they are.
// Each entry here must start with the tmux command's name: newSession() inserts "-q" right behind
// it.
const std::vector<std::vector<std::string>>& Tmux::serverOptions() {
  static const std::vector<std::vector<std::string>> options{
      {"set-option", "-s", "terminal-features[90]", "xterm*:hyperlinks"},
      {"set-option", "-s", "set-clipboard", "on"},
      // Agents that follow focus (Claude Code) otherwise ask the user to change their tmux.conf.
      {"set-option", "-s", "focus-events", "on"},
  };
  return options;
}

std::string Tmux::socketPath(const Host& host, const std::string& server) {
  // tmux takes the first of its folders that exists.
  std::filesystem::path folder = "/tmp";
  if (auto given = nonEmpty(host.environment(), "TMUX_TMPDIR")) {
    std::error_code error;
    // canonical() fails on a folder that does not exist, and "/tmp" then stays. For uid 1000 and
    // the server "zunta" that gives "/tmp/tmux-1000/zunta".
    auto resolved = std::filesystem::canonical(*given, error);
    if (!error) folder = resolved;
  }
  return (folder / ("tmux-" + std::to_string(::getuid())) / server).string();
}

std::optional<std::string> Tmux::paneSocket(const Environment& environment) {
  auto value = nonEmpty(environment, "TMUX");
  if (!value) return std::nullopt;
  // The socket's path may hold commas itself: the two fields after it do not.
  const auto last = value->rfind(',');
  // A comma at position 0 must stop here: last - 1 would wrap around and the next search would
  // start from the end again.
  if (last == std::string::npos || last == 0) return std::nullopt;
  const auto second = value->rfind(',', last - 1);
  if (second == std::string::npos || second == 0) return std::nullopt;
  // "/tmp/a,b/default,4242,0" is cut at the comma before 4242, which leaves "/tmp/a,b/default".
  return value->substr(0, second);
}

bool Tmux::listens(const std::string& path) {
  const int fd = connectUnixSocket(path);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

std::string Tmux::address() const {
  return socket_ ? *socket_ : socketPath(host_, server_);
}

std::vector<std::string> Tmux::serverArgs() const {
  if (socket_) return {"-S", *socket_};
  // Without a selector tmux follows TMUX when it is set, which is why optionsFor() removes it for
  // this server.
  if (server_ == defaultServer) return {};
  return {"-L", server_};
}

// Only the last character matters: "ls;" becomes "ls\;", while "a;b" and an empty text stay as
// they are.
std::string Tmux::literal(std::string text) {
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
  if (!text.empty() && text.back() == ';') text.insert(text.size() - 1, "\\");
  ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END
  return text;
}

// tmux turns "##" back into one "#", so "a#(id)" goes out as "a##(id)" and arrives as the plain
// name.
std::string Tmux::unexpanded(std::string_view text) {
  std::string doubled;
  doubled.reserve(text.size());
  for (char c : text) {
    doubled += c;
    if (c == '#') doubled += '#';
  }
  return doubled;
}

namespace {

Shell::Options optionsFor(const std::string& server, const std::optional<std::string>& input) {
  Shell::Options options;
  options.input = input;
  // Inside a pane of another server, tmux would talk to that server instead of the default one.
  if (server == Tmux::defaultServer) options.unset = {"TMUX", "TMUX_PANE"};
  return options;
}

}  // namespace

// The arguments go out unchanged: callers escape their own texts with literal(), and newSession()
// relies on a bare ";" staying a separator. A nonzero exit is returned, not thrown, so a caller
// that cares must check ok().
Shell::Result Tmux::tmux(const std::vector<std::string>& args,
                         const std::optional<std::string>& input) const {
  std::vector<std::string> all = serverArgs();
  all.insert(all.end(), args.begin(), args.end());
  return Shell::run(host_, executable_, all, optionsFor(server_, input));
}

Shell::Started Tmux::startTmux(const std::vector<std::string>& args) const {
  std::vector<std::string> all = serverArgs();
  all.insert(all.end(), args.begin(), args.end());
  return Shell::start(host_, executable_, all, optionsFor(server_, std::nullopt));
}

Shell::Result Tmux::tmuxPastAnExitingServer(const std::vector<std::string>& args) const {
  return pastAnExitingServer(tmux(args), args);
}

// The result passed in counts as the first attempt; up to 20 more follow, each after 10 ms. Any
// other error is returned at once, and if the server is still exiting at the end, the last failure
// goes back to the caller.
Shell::Result Tmux::pastAnExitingServer(Shell::Result result, const std::vector<std::string>& args) const {
  for (int retry = 0;
       retry < 20 && !result.ok() && result.err.find("server exited unexpectedly") != std::string::npos;
       ++retry) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    result = tmux(args);
  }
  return result;
}

namespace {

// Shared by the started run and its retries, so that a repeated listing asks for the same format.
const std::vector<std::string> kListSessions{"list-sessions", "-F", "#{session_name}"};

// list-sessions' answer: its names, or no server on the socket; any other failure throws.
TmuxSessions listedSessions(const Shell::Result& result) {
  if (!result.ok()) {
    // tmux's own words for a socket that nobody listens on, or that is not there at all.
    if (result.err.rfind("no server running on ", 0) == 0) return {TmuxSessions::Server::notRunning, {}};
    // Only a missing socket file counts as no server. Another reason, such as a refused
    // permission, falls through to the throw, so that a server that cannot be reached is not taken
    // for one without sessions.
    if (result.err.rfind("error connecting to ", 0) == 0 &&
        result.err.find("(No such file or directory)") != std::string::npos)
      return {TmuxSessions::Server::noSocket, {}};
    throw ZuntaError::commandFailed("tmux list-sessions", trimWhitespace(result.err + result.out));
  }
  return {TmuxSessions::Server::answered, sessionNames(result.out)};
}

}  // namespace

// The listing holds its own copy of this driver, so it may outlive the object that started it.
TmuxListing Tmux::startListSessions() const {
  return TmuxListing(*this, startTmux(kListSessions));
}

TmuxSessions TmuxListing::finish() {
  return listedSessions(tmux_.pastAnExitingServer(run_.finish(), kListSessions));
}

// An empty answer may mean no sessions, no server or a tmux that failed; a caller that must tell
// these apart uses startListSessions().
std::vector<std::string> Tmux::listSessions() const {
  try {
    auto result = tmux({"list-sessions", "-F", "#{session_name}"});
    if (!result.ok()) return {};
    return sessionNames(result.out);
  } catch (const std::exception&) {
    return {};
  }
}

std::string Tmux::newSession(const std::string& name, const std::string& cwd,
                             const std::vector<std::string>& command,
                             const std::map<std::string, std::string>& env) const {
  // tmux expands formats in both: a folder named "a#(…)" would run a command.
  const std::string session = literal(unexpanded(name)), folder = literal(unexpanded(cwd));
  std::vector<std::string> args{"new-session", "-d", "-s", session, "-c", folder, "-x", "200", "-y", "50"};
  // tmux prints where the server that took the session listens.
  args.insert(args.begin() + 2, {"-P", "-F", "#{socket_path}"});
  for (const auto& [key, value] : env) {  // std::map: sorted by name
    args.push_back("-e");
    args.push_back(literal(key + "=" + value));
  }
  // "--" ends new-session's options, so a command starting with "-" is not read as one of them.
  // With an empty command tmux starts its default shell.
  if (!command.empty()) args.push_back("--");
  for (const auto& part : command) args.push_back(literal(part));
  // The session's options and the server's go in the same run of tmux, each after a ";" of its own
  // (every other argument is literal). -q: an option this tmux does not know fails nothing, so a
  // failing run is the new session's failure, as when each option ran apart and its failure was
  // ignored.
  for (const auto& [option, value] : std::vector<std::pair<std::string, std::string>>{
           {"history-limit", "20000"}, {"status", "off"}, {"mouse", "on"}, {"window-size", "latest"}}) {
    args.insert(args.end(), {";", "set-option", "-q", "-t", literal(name), option, value});
  }
  // Taken by copy because serverOptions() is a shared constant list. An entry becomes
  // "set-option", "-q", "-s" and so on.
  for (auto command : serverOptions()) {
    command.insert(command.begin() + 1, "-q");
    args.push_back(";");
    args.insert(args.end(), command.begin(), command.end());
  }
  // A session created just after the last one was killed can meet the server on its way out, hence
  // the retrying run.
  auto result = tmuxPastAnExitingServer(args);
  if (!result.ok()) throw ZuntaError::commandFailed("tmux new-session", result.err);
  std::string socket = result.trimmed();
  // A tmux that does not know the socket_path format prints it empty; the computed address then
  // stands in.
  return socket.empty() ? address() : socket;
}

bool Tmux::hasSession(const std::string& name) const {
  try {
    return tmux({"has-session", "-t", exact(name)}).ok();
  } catch (const std::exception&) {
    return false;
  }
}

// The target must come already escaped, from pane() or literal(). An empty answer is returned as
// "", apart from a failure: paneTitle() passes that difference on, foregroundCommand() treats both
// as nothing.
std::optional<std::string> Tmux::displayed(const std::string& target, const std::string& format) const {
  try {
    auto result = tmux({"display-message", "-p", "-t", target, format});
    if (!result.ok()) return std::nullopt;
    return trimWhitespace(result.out);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::string> Tmux::foregroundCommand(const std::string& name) const {
  auto text = displayed(pane(name), "#{pane_current_command}");
  if (!text || text->empty()) return std::nullopt;
  return text;
}

std::optional<std::string> Tmux::paneTitle(const std::string& name) const {
  return displayed(pane(name), "#{pane_title}");
}

std::optional<Tmux::PaneTerminal> Tmux::paneTerminal(const std::string& target) const {
  auto text = displayed(literal(target), "#{pane_pid} #{pane_tty}");
  if (!text) return std::nullopt;
  const std::size_t space = text->find(' ');
  // With no terminal, "4242 " has been trimmed to "4242" and holds no space, so it is refused
  // here.
  if (space == std::string::npos || space + 1 >= text->size()) return std::nullopt;
  PaneTerminal pane;
  pane.pid = std::strtol(text->substr(0, space).c_str(), nullptr, 10);
  pane.tty = text->substr(space + 1);
  // strtol gives 0 for text that is not a number, so this also refuses an unreadable pid.
  if (pane.pid <= 0) return std::nullopt;
  return pane;
}

// The exit status is ignored, so killing a session that is already gone is no error; a tmux that
// cannot be started still throws.
void Tmux::kill(const std::string& name) const {
  tmux({"kill-session", "-t", exact(name)});
}

// (GCC places the false positive at the closing brace, so the whole function is bracketed.)
ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_BEGIN
std::string Tmux::capture(const std::string& target, int lines) const {
  try {
    // A negative start line counts back into the history: 200 lines become "-S -200".
    return tmux({"capture-pane", "-p", "-t", literal(target), "-S", "-" + std::to_string(lines)}).out;
  } catch (const std::exception&) {
    return {};
  }
}

std::string Tmux::captureScreen(const std::string& target, int lines) const {
  std::string screen;
  try {
    screen = tmux({"capture-pane", "-p", "-t", literal(target)}).out;
  } catch (const std::exception&) {
    return {};
  }
  // The blank rows below the last output go first, or they would use up the rows asked for.
  std::size_t end = screen.find_last_not_of(" \t\n");
  if (end == std::string::npos) return {};
  screen.erase(end + 1);
  std::size_t start = screen.size();
  // Each round steps back over one line break. For "a\nb\nc" and 2 rows, start goes from 5 to 3 to
  // 1, and the text from position 2 on is "b\nc". When the screen has fewer rows, rfind finds
  // nothing and the whole screen is returned.
  for (int row = 0; row < lines && start != std::string::npos && start > 0; ++row)
    start = screen.rfind('\n', start - 1);
  return start == std::string::npos ? screen : screen.substr(start + 1);
}
ZUNTA_STRING_RESTRICT_FALSE_POSITIVE_END

void Tmux::pipePane(const std::string& target, const std::string& command) const {
  // -O feeds the pane's output to the command's input. A pane has one pipe at a time, so a second
  // call replaces the first.
  auto result = tmux({"pipe-pane", "-O", "-t", literal(target), literal(unexpanded(command))});
  if (!result.ok()) throw ZuntaError::commandFailed("tmux pipe-pane", result.err);
}

void Tmux::paste(const std::string& name, const std::string& text) const {
  std::string buffer = bufferName();
  // "-" makes tmux read the text from its standard input, so its length is not bound by the limit
  // on a command's size.
  auto loaded = tmux({"load-buffer", "-b", buffer, "-"}, typedText(text));
  if (!loaded.ok()) throw ZuntaError::commandFailed("tmux load-buffer", loaded.err);
  // -p brackets the paste when the program in the pane has asked for that, so it can tell the line
  // breaks from presses of Enter. -d removes the buffer once it is pasted.
  auto pasted = tmux({"paste-buffer", "-d", "-p", "-b", buffer, "-t", pane(name)});
  if (!pasted.ok()) {
    // A failed paste may leave the buffer behind, so it is deleted here; a failure of that is
    // swallowed to let the paste's own error reach the caller.
    try {
      tmux({"delete-buffer", "-b", buffer});
    } catch (const std::exception&) {
    }
    throw ZuntaError::commandFailed("tmux paste-buffer", pasted.err);
  }
}

void Tmux::send(const std::string& name, const std::string& given, bool enter) const {
  const std::string text = typedText(given);
  std::chrono::milliseconds delay = timing_.typed;
  if (pastedWhole(text)) {
    paste(name, text);
    delay = timing_.pasted;
  } else {
    // -l types the characters instead of looking up key names: the text "Enter" arrives as five
    // letters. "--" lets the text start with "-".
    auto result = tmux({"send-keys", "-t", pane(name), "-l", "--", literal(text)});
    if (!result.ok()) throw ZuntaError::commandFailed("tmux send-keys", result.err);
  }
  if (!enter) return;
  sleepFor(delay);
  tmux({"send-keys", "-t", pane(name), "Enter"});
}

bool Tmux::sendInstruction(const std::string& name, const std::string& given,
                           const std::optional<std::string>& busy, const Asking& asking) const {
  const std::string text = typedText(given);
  std::size_t characters = graphemeCount(text);
  // The 120 counts characters as the reader sees them, so a 121-character instruction is pasted
  // though it is far below the byte limit.
  bool pasted = pastedWhole(text) || characters > 120;
  std::chrono::milliseconds delay = timing_.pasted;
  if (pasted) {
    paste(name, text);
  } else {
    auto result = tmux({"send-keys", "-t", pane(name), "-l", "--", literal(text)});
    if (!result.ok()) throw ZuntaError::commandFailed("tmux send-keys", result.err);
    // With the default timing, 40 characters wait 250 ms, 41 to 120 wait 500 ms and a paste waits
    // 850 ms.
    delay = characters <= 40 ? timing_.typed : timing_.typedLong;
  }
  sleepFor(delay);
  // What the pane shows now: the text unsent in its input line, or a question, is on it; history is
  // neither.
  auto captured = [&] { return captureScreen(pane(name), 50); };
  // The screen is read only when something will look at it; a typed text without `asking` saves
  // that run of tmux.
  const std::string beforeEnter = pasted || asking ? captured() : std::string();
  // The text stays in the input line, unsent.
  if (asking && asking(beforeEnter)) return false;
  tmux({"send-keys", "-t", pane(name), "Enter"});
  if (!pasted) return true;
  // At most two more Enters follow the first. The result is true even if the text still stands
  // after them: it tells that Enter was pressed, not that the agent took it.
  for (int retry = 0; retry < 2; ++retry) {
    sleepFor(timing_.retryCapture);
    // Each round compares with the screen from before the first Enter. A failed capture gives "",
    // in which the prompt's end is not found, so no further Enter is pressed.
    if (!standsUnsent(text, beforeEnter, captured(), busy)) return true;
    sleepFor(timing_.retryEnter);
    // A question drawn meanwhile would take this Enter for its answer.
    if (asking && asking(captured())) return true;
    tmux({"send-keys", "-t", pane(name), "Enter"});
  }
  return true;
}

// Each option gets a run of its own and its failure is ignored, so one that this tmux refuses does
// not hold back the others.
void Tmux::applyServerOptions() const {
  for (const auto& command : serverOptions()) {
    try {
      tmux(command);
    } catch (const std::exception&) {
    }
  }
}

// The ";" elements must reach tmux as separate arguments; in a shell's command line they would
// need quoting. Attaching to the "default" server sets none of the server options.
std::vector<std::string> Tmux::attachCommand(const std::string& name) const {
  std::vector<std::string> argv{executable_};
  for (auto& arg : serverArgs()) argv.push_back(std::move(arg));
  if (server_ != defaultServer) {
    for (const auto& command : serverOptions()) {
      argv.insert(argv.end(), command.begin(), command.end());
      argv.push_back(";");  // a deliberate command separator
    }
  }
  argv.push_back("attach-session");
  argv.push_back("-t");
  argv.push_back(exact(name));
  return argv;
}

bool Tmux::isIdleShell(std::string_view command, const std::optional<std::string>& userShell) {
  // A login shell shows a "-" before its name: "-zsh" is compared as "zsh".
  if (!command.empty() && command.front() == '-') command.remove_prefix(1);
  for (std::string_view shell : {"zsh", "bash", "fish", "sh", "dash", "ksh", "tcsh", "nu"}) {
    if (command == shell) return true;
  }
  if (userShell) {
    // A shell outside the list is known by its file name: "/opt/bin/elvish" matches the command
    // "elvish". A path ending in "/" has no file name and matches nothing.
    std::string last = std::filesystem::path(*userShell).filename().string();
    if (!last.empty() && command == last) return true;
  }
  return false;
}

}  // namespace zunta::foundation
