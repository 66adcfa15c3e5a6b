/*
 * Asks a terminal device for its current mode through a descriptor opened just for the question
 * and closed before answering.
 */
#include "foundation/terminal_mode.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace zunta::foundation {

std::optional<bool> terminalReadsKeys(const std::string& path) {
  if (path.empty()) return std::nullopt;
  // O_NONBLOCK keeps the open from waiting on a serial line's carrier.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  termios mode{};
  const bool read = ::tcgetattr(fd, &mode) == 0;
  ::close(fd);
  if (!read) return std::nullopt;
  return (mode.c_lflag & ICANON) == 0;
}

}  // namespace zunta::foundation
