#include <unistd.h>

#include <string>

#include "foundation/paths.h"
#include "shared.h"

namespace zunta::cli {

config::ZuntaConfig loadConfig() {
  config::ZuntaConfig loaded = config::ZuntaConfig::load(standardPaths());
  for (const config::ConfigIssue& issue : loaded.issues) {
    std::string line = "aviso: [" + issue.section + "] " + issue.message + " (entrada ignorada)\n";
    // Straight to the descriptor, so the warnings come before anything the command prints.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
      ssize_t written = ::write(STDERR_FILENO, data, left);
      if (written <= 0) break;
      data += written;
      left -= static_cast<std::size_t>(written);
    }
  }
  return loaded;
}

}  // namespace zunta::cli
