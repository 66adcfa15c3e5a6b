// Once the bridge holds the protocol streams, nothing else in the process, nor a child it starts,
// can write into the client's stdout or read the client's lines.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "teams/team_mcp_bridge.h"

namespace zunta::teams {
namespace {

// Forks a child that puts pipes in place of its standard descriptors, lets the bridge take them
// over, then prints and runs a shell before it serves one ping. The parent reads both output pipes
// to their end and compares: the reply alone on one, the stray text on the other. SilentTools only
// gives the bridge a set of tools that do nothing.
class SilentTools final : public TeamTools {
 public:
  void checkCaller() override {}
  nlohmann::json listMembers() override { return nlohmann::json::object(); }
  nlohmann::json spawnMember(const nlohmann::json&) override { return nlohmann::json::object(); }
  nlohmann::json delegate(const nlohmann::json&) override { return nlohmann::json::object(); }
  nlohmann::json readOutput(const nlohmann::json&) override { return nlohmann::json::object(); }
  nlohmann::json stopMember(const nlohmann::json&) override { return nlohmann::json::object(); }
};

// Reads until end of file, which a pipe gives only once every copy of its write end is closed;
// hence the parent closes its own copies before the first call.
std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

TEST(BridgeStreams, OnlyRepliesReachTheClient) {
  int toBridge[2], fromBridge[2], errors[2];
  ASSERT_EQ(::pipe(toBridge), 0);
  ASSERT_EQ(::pipe(fromBridge), 0);
  ASSERT_EQ(::pipe(errors), 0);
  const std::string request = "{\"id\":1,\"method\":\"ping\"}\n";
  // Written before the fork and closed right after, so the child inherits no write end and the
  // bridge meets end of input after this one line.
  ASSERT_EQ(::write(toBridge[1], request.data(), request.size()), static_cast<ssize_t>(request.size()));
  ::close(toBridge[1]);

  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::dup2(toBridge[0], STDIN_FILENO);
    ::dup2(fromBridge[1], STDOUT_FILENO);
    ::dup2(errors[1], STDERR_FILENO);
    for (int fd : {toBridge[0], fromBridge[0], fromBridge[1], errors[0], errors[1]}) ::close(fd);
    BridgeStreams streams = BridgeStreams::takeStandardStreams();
    std::printf("printf\n");
    std::fflush(stdout);
    // endl flushes, as the fflush does above, so both lines reach the pipe before the shell's.
    std::cout << "cout" << std::endl;
    // A child with the standard descriptors: its output and its reading go elsewhere.
    int shell = std::system("echo filho; cat");
    SilentTools tools;
    TeamMcpBridge(tools).serve(streams.input, streams.output);
    // _Exit keeps the forked copy of the test runner from running its exit handlers; 3 tells the
    // parent that the shell command failed.
    std::_Exit(shell == 0 ? 0 : 3);
  }
  ::close(toBridge[0]);
  ::close(fromBridge[1]);
  ::close(errors[1]);
  EXPECT_EQ(drain(fromBridge[0]), "{\"id\":1,\"jsonrpc\":\"2.0\",\"result\":{}}\n");
  EXPECT_EQ(drain(errors[0]), "printf\ncout\nfilho\n");
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ::close(fromBridge[0]);
  ::close(errors[0]);
}

}  // namespace
}  // namespace zunta::teams
