/*
 * Prepares private surroundings for the measured commands. zuntaEnvironment creates the folders
 * under a root and returns the variables that point there; tmux() and git() run their programs
 * with such an environment. SlowLoginShell leaves a script in a folder, and PrivateBus keeps a
 * daemon running for as long as the object lives. A failed git or dbus-daemon throws, while tmux()
 * hands its result back for the caller to judge. writeTranscript depends on none of these and only
 * writes a file.
 */
#include "fixtures.h"

#include <signal.h>

#include <fstream>
#include <stdexcept>

#include "foundation/shell.h"
#include "teams/composition.h"

namespace zunta::bench {

foundation::Environment zuntaEnvironment(const fs::path& root, const std::string& shell) {
  foundation::Environment env = foundation::processEnvironment();
  // Erasing invalidates the current iterator, so the step forward is taken in the body, from what
  // erase returns.
  for (auto it = env.begin(); it != env.end();) {
    const std::string& name = it->first;
    // Must run before the assignments below, which set some ZUNTA_ names again. Matching by prefix
    // also drops variables not listed here, such as XDG_CONFIG_HOME.
    const bool drop = name.rfind("XDG_", 0) == 0 || name.rfind("ZUNTA_", 0) == 0 || name == "TMUX" ||
                      name == "TMUX_PANE" || name == "DBUS_SESSION_BUS_ADDRESS" || name == "DISPLAY";
    it = drop ? env.erase(it) : std::next(it);
  }
  for (const char* folder : {"home", "config", "state", "claude", "tmux"})
    fs::create_directories(root / folder);
  env["HOME"] = (root / "home").string();
  env["ZUNTA_CONFIG_DIR"] = (root / "config").string();
  env["ZUNTA_STATE_DIR"] = (root / "state").string();
  env["CLAUDE_CONFIG_DIR"] = (root / "claude").string();
  env["TMUX_TMPDIR"] = (root / "tmux").string();
  env["GIT_CONFIG_GLOBAL"] = "/dev/null";
  env["SHELL"] = shell;
  // LC_ALL outranks the other LC_ variables, which the loop above lets through.
  env["LANG"] = env["LC_ALL"] = "C.UTF-8";
  env["TZ"] = "UTC";
  return env;
}

foundation::Shell::Result tmux(const foundation::Environment& env, std::vector<std::string> args) {
  foundation::Shell::Options options;
  options.env = env;
  // -L picks the server's socket by name and must stand before the tmux command.
  args.insert(args.begin(), {"-L", "zunta"});
  return foundation::Shell::run(zunta::teams::processHost(), "/usr/bin/tmux", args, options);
}

void git(const foundation::Environment& env, std::vector<std::string> args) {
  foundation::Shell::Options options;
  options.env = env;
  // With GIT_CONFIG_GLOBAL at /dev/null there is no user identity, and a commit needs one.
  args.insert(args.begin(), {"-c", "user.name=Bench", "-c", "user.email=bench@example.invalid"});
  auto result = foundation::Shell::run(zunta::teams::processHost(), "/usr/bin/git", args, options);
  if (!result.ok()) throw std::runtime_error("git: " + result.err);
}

SlowLoginShell::SlowLoginShell(const fs::path& folder)
    : script(folder / "slow-login-shell"), mark(folder / "login-shell-started") {
  // The mark is made before the sleep, so it shows even if the shell is stopped during its five
  // seconds. The stream is a temporary and closes at the end of this statement, which leaves the
  // script complete.
  std::ofstream(script) << "#!/bin/sh\ntouch '" << mark.string() << "'\nsleep 5\nexec /bin/sh \"$@\"\n";
  // A newly written file isn't executable; this sets exactly read, write and execute for the
  // owner.
  fs::permissions(script, fs::perms::owner_all);
}

PrivateBus::PrivateBus(const fs::path& folder) {
  // Both values are printed to descriptor 1, standard output: the address on the first line, the
  // process id on the second. With --fork the started command returns while the daemon goes on.
  auto result = foundation::Shell::run(
      zunta::teams::processHost(), "/usr/bin/dbus-daemon",
      {"--session", "--fork", "--print-address=1", "--print-pid=1", "--address=unix:dir=" + folder.string()});
  const auto cut = result.out.find('\n');
  if (!result.ok() || cut == std::string::npos) throw std::runtime_error("dbus-daemon: " + result.err);
  address_ = result.out.substr(0, cut);
  // stoi stops at the newline after the digits, so a second line of 4711 gives 4711.
  pid_ = std::stoi(result.out.substr(cut + 1));
}

PrivateBus::~PrivateBus() {
  // The guard matters because kill with 0 would signal this process's whole group. The forked
  // daemon is reached by its printed id.
  if (pid_ > 0) ::kill(pid_, SIGTERM);
}

// Writes whole turns until at least `bytes` are reached, so the file may exceed that by less than
// one turn; 0 gives an empty file.
std::uint64_t writeTranscript(const fs::path& file, std::uint64_t bytes) {
  fs::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary);
  const std::string meta =
      R"("parentUuid":"0b9e3f5a-1111-2222-3333-444455556666","isSidechain":false,"userType":"external",)"
      R"("cwd":"/home/dev/projeto/app","sessionId":"9f1c2d3e-aaaa-bbbb-cccc-0123456789ab","version":"2.0.14",)"
      R"("gitBranch":"main",)";
  const std::string thinking(700, 't'), text(300, 'x'), result(500, 'r');
  std::uint64_t written = 0;
  for (int turn = 0; written < bytes; ++turn) {
    // The offset keeps the number ten digits long: turn 7 gives msg_011000000007AbCdEfGhIjKl. All
    // three assistant lines of a turn carry this id and the same usage, so a reader has to count
    // them as one reply.
    const std::string id = "msg_01" + std::to_string(1000000000 + turn) + "AbCdEfGhIjKl";
    // Figures vary with the turn: turn 750 has 0 input, 40,750 cache read and 750 % 700 + 1 = 51
    // output tokens. Output is never 0.
    const std::string usage =
        R"("usage":{"input_tokens":)" + std::to_string(turn % 50) +
        R"(,"cache_creation_input_tokens":1234,"cache_read_input_tokens":)" + std::to_string(40000 + turn) +
        R"(,"cache_creation":{"ephemeral_5m_input_tokens":1234,"ephemeral_1h_input_tokens":0},)"
        R"("output_tokens":)" +
        std::to_string(turn % 700 + 1) + R"(,"service_tier":"standard"})";
    auto assistant = [&](const std::string& content) {
      return "{" + meta + R"("message":{"id":")" + id +
             R"(","type":"message","role":"assistant","model":"claude-sonnet-4-5-20250929","content":[)" +
             content + R"(],"stop_reason":null,"stop_sequence":null,)" + usage +
             R"(},"requestId":"req_011CT)" + std::to_string(turn) + R"(","type":"assistant","uuid":"a-)" +
             std::to_string(turn) + R"(","timestamp":"2026-03-01T10:00:01.123Z"})" + "\n";
    };
    std::string lines = "{" + meta + R"("type":"user","message":{"role":"user","content":"corrija o teste )" +
                        std::to_string(turn) + R"( por favor"},"uuid":"u-)" + std::to_string(turn) +
                        R"(","timestamp":"2026-03-01T10:00:00.000Z"})" + "\n";
    lines += assistant(R"({"type":"thinking","thinking":")" + thinking + R"(","signature":"EuYBCkYIBx"})");
    lines += assistant(R"({"type":"text","text":")" + text + R"("})");
    // The toolu_ id ties this call to the tool_result in the user line that follows.
    lines += assistant(R"({"type":"tool_use","id":"toolu_)" + std::to_string(turn) +
                       R"(","name":"Read","input":{"file_path":"/home/dev/projeto/app/src/mod.py"}})");
    lines += "{" + meta + R"("type":"user","message":{"role":"user","content":[{"tool_use_id":"toolu_)" +
             std::to_string(turn) + R"(","type":"tool_result","content":")" + result + R"("}]},"uuid":"r-)" +
             std::to_string(turn) + R"(","timestamp":"2026-03-01T10:00:02.000Z"})" + "\n";
    out << lines;
    written += lines.size();
  }
  return written;
}

}  // namespace zunta::bench
