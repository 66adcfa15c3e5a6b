#include <unistd.h>

#include <iostream>
#include <string>

#include "foundation/atomic_file.h"
#include "foundation/text.h"
#include "shared.h"

namespace zunta::cli {

void warn(std::string_view text) {
  std::string line = "aviso: " + foundation::displayLine(text) + "\n";
  // What the command printed so far comes first; the warning goes straight to the descriptor.
  std::cout.flush();
  std::cerr.flush();
  foundation::writeAll(STDERR_FILENO, line);
}

}  // namespace zunta::cli
