/*
 * Answers what a process needs from its machine by combining the injected environment function,
 * tool finder and notifier. The environment is asked for anew at each call, and PATH is replaced
 * only in the copy returned.
 */
#include "foundation/host.h"

#include "foundation/executable_locator.h"
#include "foundation/platform.h"
#include "foundation/user_notifier.h"
#include "foundation/zunta_cli.h"

namespace zunta::foundation {

Host::Host(ExecutableLocator& tools, std::function<Environment()> environment, SecretStore& secrets,
           Notify notify)
    : tools_(&tools), environment_(std::move(environment)), secrets_(&secrets), notify_(std::move(notify)) {}

std::string Host::program() const {
  return ZuntaCLI::path(environment(), platform::ownExecutable(), tools());
}

Environment Host::toolEnvironment() const {
  Environment env = environment();
  env["PATH"] = tools().knownPathValue();
  return env;
}

Environment Host::programEnvironment() const {
  Environment env = environment();
  env["PATH"] = tools().pathValue();
  return env;
}

void Host::notify(const std::string& title, const std::string& body, const ZuntaPaths& paths) const noexcept {
  try {
    // An injected notifier takes the place of the desktop one; whatever either throws is swallowed
    // below, which keeps the noexcept promise.
    if (notify_) return notify_(title, body, paths);
    UserNotifier::notify(title, body, paths, *this);
  } catch (...) {
  }
}

}  // namespace zunta::foundation
