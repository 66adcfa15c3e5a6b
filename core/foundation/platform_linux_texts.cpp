// The Linux side of the platform's texts: what a Linux user has and sees.
#include <sys/stat.h>

#include "foundation/platform.h"

namespace zunta::foundation::platform {

std::string installCommand(const std::string& package,
                           const std::function<bool(const std::string&)>& exists) {
  struct Manager {
    const char* program;
    const char* command;
  };
  // The distribution's own manager first; Homebrew on Linux only when there is none of those.
  static const Manager managers[] = {
      {"/usr/bin/apt-get", "sudo apt install "},
      {"/usr/bin/dnf", "sudo dnf install "},
      {"/usr/bin/yum", "sudo yum install "},
      {"/usr/bin/pacman", "sudo pacman -S "},
      {"/usr/bin/zypper", "sudo zypper install "},
      {"/sbin/apk", "sudo apk add "},
      {"/home/linuxbrew/.linuxbrew/bin/brew", "brew install "},
  };
  for (const auto& manager : managers)
    if (exists(manager.program)) return manager.command + package;
  return "o gerenciador de pacotes do sistema (pacote " + package + ")";
}

std::string installCommand(const std::string& package) {
  return installCommand(package, [](const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
  });
}

std::string secretStoreName() {
  return "chaveiro do sistema";
}

std::string secretReadBanner() {
  return "lendo chaves do chaveiro do sistema; se ele estiver bloqueado, digite a senha dele na janela que "
         "aparecer";
}

std::string secretReadDetail() {
  return "Desbloqueie o chaveiro do sistema, se ele pedir a senha";
}

}  // namespace zunta::foundation::platform
