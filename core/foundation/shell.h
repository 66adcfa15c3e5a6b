#pragma once
// The synchronous runner of short external tools (git, tmux, ...): argv arrays, never a shell
// string. Every child gets the host's environment with its search path as far as it is known
// (Host::toolEnvironment), /dev/null as stdin unless given input, default signal dispositions, and no
// descriptor of ours but its three streams.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "foundation/environment.h"
#include "foundation/host.h"

namespace zunta::foundation {

class StartedChild;

// A child that could not be started (no such file, not executable, bad working folder).
class LaunchError : public std::system_error {
 public:
  LaunchError(int error, const std::string& executable)
      : std::system_error(error, std::generic_category(), executable), executable_(executable) {}
  const std::string& executable() const { return executable_; }

 private:
  std::string executable_;
};

class Shell {
 public:
  struct Result {
    // Exit code; a child ended by a signal reports 128 + the signal number.
    int status = 0;
    std::string out;  // stdout, invalid UTF-8 replaced by U+FFFD
    std::string err;  // stderr, same
    bool ok() const { return status == 0; }
    // `out` without white space and line ends at either end.
    std::string trimmed() const;
  };

  struct Options {
    std::optional<std::string> cwd;    // working folder; absent: the caller's
    Environment env;                   // merged over the child's environment (wins over PATH too)
    std::vector<std::string> unset;    // removed from the inherited environment before `env` is merged
    std::optional<std::string> input;  // written whole to the child's stdin, then closed
  };

  // Runs to the end and answers status and output; throws LaunchError only when the child cannot
  // be started. Both outputs are drained while the input is written, so nothing blocks on a full pipe.
  static Result run(const Host& host, const std::string& executable, const std::vector<std::string>& args,
                    const Options& options = {});

  // The same, started now and finished by finish(), so that the caller works meanwhile.
  class Started {
   public:
    explicit Started(std::unique_ptr<StartedChild> child);
    Started(Started&&) noexcept;
    ~Started();
    Result finish();

   private:
    std::unique_ptr<StartedChild> child_;
  };
  static Started start(const Host& host, const std::string& executable, const std::vector<std::string>& args,
                       const Options& options = {});

  // Runs without input or extra environment; status 0 answers stdout trimmed, any other status
  // throws ZuntaError::commandFailed("<tool name> <args...>", trimmed stderr + stdout).
  static std::string check(const Host& host, const std::string& executable,
                           const std::vector<std::string>& args,
                           const std::optional<std::string>& cwd = std::nullopt);

  // "<last path component of executable> <args joined by blanks>", as errors show it.
  static std::string commandLine(const std::string& executable, const std::vector<std::string>& args);
};

}  // namespace zunta::foundation
