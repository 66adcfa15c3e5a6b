/*
 * Words the messages for a program that is not on the PATH, adding the install hint on a second
 * line only when there is one.
 */
#include "session/launch_programs.h"

namespace zunta::session {

std::string agentProgramMissing(const std::string& program, const std::optional<std::string>& install) {
  std::string message = program + " não encontrado no PATH.";
  if (install) message += "\nInstalar: " + *install;
  return message;
}

std::string proxyProgramMissing(const ProxyLaunch& proxy) {
  // An empty argv gives an empty name, because front() on an empty vector is undefined.
  const std::string program = proxy.argv.empty() ? std::string() : proxy.argv.front();
  std::string message = program + " (compressor " + proxy.name + ") não encontrado no PATH.";
  if (proxy.install) message += "\nInstalar: " + *proxy.install;
  return message;
}

}  // namespace zunta::session
