#pragma once
// The driver of one tmux server: the program's own ("-L zunta") or the user's "default" one, or the
// server whose socket is at a given path ("-S"), as a session's server is once it has started there.
// Literal texts go after "--", a literal argument ending in ";" gets a "\" before it, an argument
// tmux expands as a format has every "#" of its text doubled, and texts over 4 KiB are pasted through
// a buffer (tmux refuses commands over about 16 KiB). Every text typed
// or pasted into a pane is made a typedText first: no byte of it can end a paste or act as a key.
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/shell.h"

namespace zunta::foundation {

class TmuxListing;

// What a list-sessions found on its socket: the server's sessions, or no server there (a socket that
// nobody listens on, or no socket at all).
struct TmuxSessions {
  enum class Server { answered, notRunning, noSocket };
  Server server = Server::answered;
  std::vector<std::string> names;

  bool operator==(const TmuxSessions&) const = default;
};

class Tmux {
 public:
  static constexpr const char* zuntaServer = "zunta";
  static constexpr const char* defaultServer = "default";
  static constexpr std::size_t maxTypedBytes = 4096;

  // The waits around typing and the submit retries; tests shorten them.
  struct Timing {
    std::chrono::milliseconds pasted{850};
    std::chrono::milliseconds typed{250};
    std::chrono::milliseconds typedLong{500};
    std::chrono::milliseconds retryCapture{450};
    std::chrono::milliseconds retryEnter{350};
  };

  // tmux runs in the host's environment. With a `socket`, the server is the one listening there
  // whatever the host's TMUX_TMPDIR says; without, tmux finds `server`'s socket from it.
  Tmux(std::string executable, std::string server, Host host,
       std::optional<std::string> socket = std::nullopt)
      : executable_(std::move(executable)),
        server_(std::move(server)),
        host_(std::move(host)),
        socket_(std::move(socket)) {}

  const std::string& executable() const { return executable_; }
  const Host& host() const { return host_; }
  const std::string& server() const { return server_; }
  const std::optional<std::string>& socket() const { return socket_; }
  // The socket this driver talks to: the given one, else where tmux puts `server`'s.
  std::string address() const;
  const Timing& timing() const { return timing_; }
  void setTiming(const Timing& timing) { timing_ = timing; }

  static const std::vector<std::vector<std::string>>& serverOptions();
  // Where tmux puts the socket of the server named `server` for a process of `host`: in
  // tmux-<uid>/ of the first of $TMUX_TMPDIR and /tmp that exists.
  static std::string socketPath(const Host& host, const std::string& server);
  // The socket of the server whose pane this process runs in, from TMUX ("<socket>,<pid>,<session>").
  static std::optional<std::string> paneSocket(const Environment& environment);
  // Whether a server listens on the socket at `path`: one connect(), closed at once; a server that
  // exited leaves its socket behind, with nobody listening.
  static bool listens(const std::string& path);
  // "-S" and the socket when one was given; else empty for "default", and "-L" and the server name
  // for any other.
  std::vector<std::string> serverArgs() const;

  // Runs tmux with serverArgs() then `args`; throws only when tmux cannot be started. On the
  // "default" server TMUX and TMUX_PANE are removed from the child's environment.
  Shell::Result tmux(const std::vector<std::string>& args,
                     const std::optional<std::string>& input = std::nullopt) const;
  Shell::Started startTmux(const std::vector<std::string>& args) const;

  std::vector<std::string> listSessions() const;
  // list-sessions started now, so that the caller works while it runs; throws the launch error when
  // tmux cannot be started.
  TmuxListing startListSessions() const;
  // A detached 200x50 session running `command`; `env` entries passed as -e name=value, sorted. Its
  // options and the server's are set in the same run of tmux. The name and the folder are taken as
  // they are: tmux expands neither. Answers the socket of the server that holds it, as tmux tells it.
  std::string newSession(const std::string& name, const std::string& cwd,
                         const std::vector<std::string>& command,
                         const std::map<std::string, std::string>& env = {}) const;
  bool hasSession(const std::string& name) const;
  std::optional<std::string> foregroundCommand(const std::string& name) const;
  std::optional<std::string> paneTitle(const std::string& name) const;
  // The pane at `target`: its terminal device ("/dev/pts/3") and its first process.
  struct PaneTerminal {
    std::string tty;
    long pid = 0;
    bool operator==(const PaneTerminal&) const = default;
  };
  // Nothing when tmux cannot tell.
  std::optional<PaneTerminal> paneTerminal(const std::string& target) const;
  void kill(const std::string& name) const;
  // The pane's content from `lines` lines of history down; "" when tmux cannot be started.
  std::string capture(const std::string& target, int lines) const;
  // What the pane shows now, history left out: its last `lines` rows down to the last that holds
  // anything; "" when tmux cannot be started. A question cleared or scrolled away is not on it.
  std::string captureScreen(const std::string& target, int lines) const;
  // The pane's output into `command`, run by the shell as given: tmux expands no format in it.
  void pipePane(const std::string& target, const std::string& command) const;
  // Types the text (pasted when it has a line break or a tab or is over 4 KiB), then Enter after a
  // wait.
  void send(const std::string& name, const std::string& text, bool enter = true) const;
  // Whether the pane's screen (captureScreen) shows a question, which no key of zunta's may answer.
  using Asking = std::function<bool(const std::string& screen)>;
  // Types or pastes an instruction, then Enter; a pasted one gets Enter again while it stands unsent
  // (an agent may take an Enter close behind a fast paste for a line break): its end still among the
  // last lines of the screen, nothing drawn below it since before the first Enter, no busy line under
  // it. No Enter is pressed while `asking` holds: false when the first was held back for that.
  bool sendInstruction(const std::string& name, const std::string& text,
                       const std::optional<std::string>& busy = std::nullopt,
                       const Asking& asking = {}) const;
  // Bracketed paste through a fresh "zunta-XXXXXXXX" buffer, deleted afterwards.
  void paste(const std::string& name, const std::string& text) const;
  void applyServerOptions() const;
  // The argv that attaches a terminal to the session (program first).
  std::vector<std::string> attachCommand(const std::string& name) const;

  static bool isIdleShell(std::string_view command,
                          const std::optional<std::string>& userShell = std::nullopt);
  static bool shouldRetrySubmit(const std::string& prompt, const std::string& captured,
                                const std::optional<std::string>& busy);
  // shouldRetrySubmit, and the lines under the prompt's end the same as in `beforeEnter`: nothing the
  // agent drew since (a question, a reply) stands under it.
  static bool standsUnsent(const std::string& prompt, const std::string& beforeEnter,
                           const std::string& captured, const std::optional<std::string>& busy);
  // An argument meant literally: a trailing ";" gets one "\" before it so tmux does not read it
  // as a command separator.
  static std::string literal(std::string text);
  // Text for an argument that tmux expands as a format (new-session's -s and -c, pipe-pane's
  // command) taken as it is: every "#" doubled, so "#(…)" in a folder's name runs nothing and
  // "#{…}" names nothing.
  static std::string unexpanded(std::string_view text);

 private:
  friend class TmuxListing;
  // tmux() again while the server drops the client because it is exiting (its last session was just
  // killed): what was asked of it did not happen, and the next run starts a new server.
  Shell::Result tmuxPastAnExitingServer(const std::vector<std::string>& args) const;
  // The same for a run already started.
  Shell::Result pastAnExitingServer(Shell::Result first, const std::vector<std::string>& args) const;
  // What display-message prints for `format` at `target`, trimmed; nothing when tmux fails.
  std::optional<std::string> displayed(const std::string& target, const std::string& format) const;

  std::string executable_;
  std::string server_;
  Host host_;
  std::optional<std::string> socket_;
  Timing timing_;
};

// A list-sessions that runs. finish() answers the server's sessions when tmux tells for sure: its
// list, or an empty one when no server runs on the socket. Any other failure (a protocol mismatch, no
// answer, an error of its own) throws ZuntaError::commandFailed with "tmux list-sessions" and tmux's
// words.
class TmuxListing {
 public:
  TmuxListing(const Tmux& tmux, Shell::Started run) : tmux_(tmux), run_(std::move(run)) {}
  TmuxSessions finish();

 private:
  Tmux tmux_;
  Shell::Started run_;
};

}  // namespace zunta::foundation
