#include <unistd.h>

#include <iostream>
#include <string>

#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void warn(std::string_view text) {
  std::string line = "aviso: " + foundation::displayLine(text) + "\n";
  // What the command printed so far comes first; the warning goes straight to the descriptor.
  std::cout.flush();
  std::cerr.flush();
  const char* data = line.data();
  std::size_t left = line.size();
  while (left > 0) {
    ssize_t written = ::write(STDERR_FILENO, data, left);
    if (written <= 0) break;
    data += written;
    left -= static_cast<std::size_t>(written);
  }
}

}  // namespace zunta::cli
