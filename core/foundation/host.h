#pragma once
// What the machine gives a process: the tool finder, the environment, zunta's own program, the secret
// store and desktop notifications. Built once where a process composes its services
// (core/teams/composition.h) and handed down; tests build theirs from stand-ins. Copies are cheap and
// reach the same finder and store, which outlive them.
#include <functional>
#include <string>

#include "foundation/environment.h"

namespace zunta::foundation {

class ExecutableLocator;
class SecretStore;
struct ZuntaPaths;

class Host {
 public:
  using Notify =
      std::function<void(const std::string& title, const std::string& body, const ZuntaPaths& paths)>;

  // `environment` answers the environment as it is at each call. Without `notify`, notifications go to
  // the desktop (UserNotifier) with the `notify-send` the finder finds.
  Host(ExecutableLocator& tools, std::function<Environment()> environment, SecretStore& secrets,
       Notify notify = {});

  ExecutableLocator& tools() const { return *tools_; }
  Environment environment() const { return environment_(); }
  SecretStore& secrets() const { return *secrets_; }
  // The program's own path (ZuntaCLI::path), written into commands that other processes run later.
  std::string program() const;
  // What a short tool's child gets: the environment with the search path as far as it is known.
  Environment toolEnvironment() const;
  // What a program that runs long (an agent, a proxy, a title generator) gets: the whole search path.
  Environment programEnvironment() const;
  // Never fails.
  void notify(const std::string& title, const std::string& body, const ZuntaPaths& paths) const noexcept;

 private:
  ExecutableLocator* tools_;
  std::function<Environment()> environment_;
  SecretStore* secrets_;
  Notify notify_;
};

}  // namespace zunta::foundation
