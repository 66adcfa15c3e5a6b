#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <iostream>

#include "foundation/atomic_file.h"
#include "foundation/text.h"
#include "teams/team_mcp_bridge.h"

namespace zunta::teams {

BridgeStreams BridgeStreams::takeStandardStreams() {
  std::signal(SIGPIPE, SIG_IGN);
  std::cout.flush();
  std::fflush(stdout);
  BridgeStreams streams;
  streams.input = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
  streams.output = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  ::dup2(STDERR_FILENO, STDOUT_FILENO);
  int null = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (null >= 0 && null != STDIN_FILENO) {
    ::dup2(null, STDIN_FILENO);
    ::close(null);
  }
  return streams;
}

void TeamMcpBridge::serve(int input, int output) {
  auto respond = [&](std::string_view line) {
    std::string text = foundation::trimWhitespace(line);  // "\r" of "\r\n" included
    if (text.empty()) return;
    // One reply in as few writes as the pipe takes, nothing buffered in between; a client that went
    // away loses the rest of it.
    if (std::optional<std::string> reply = answer(text)) foundation::writeAll(output, *reply);
  };
  std::string pending;
  std::size_t scanned = 0;  // bytes of `pending` known to hold no line break
  char buffer[64 * 1024];
  for (;;) {
    ssize_t count = ::read(input, buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(count));
    std::size_t start = 0;
    for (std::size_t end; (end = pending.find('\n', scanned)) != std::string::npos; scanned = start) {
      respond(std::string_view(pending).substr(start, end - start));
      start = end + 1;
    }
    pending.erase(0, start);
    scanned = pending.size();
  }
  respond(pending);  // a last line without its line break
}

}  // namespace zunta::teams
