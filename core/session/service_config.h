#pragma once
// A session service's configuration: given loaded, or loaded by `load` at its first use (once,
// whichever thread asks first); a failure of `load` is thrown to that use and the next one tries again.
#include <functional>
#include <mutex>
#include <optional>

#include "config/zunta_config.h"

namespace zunta::session {

class ServiceConfig {
 public:
  explicit ServiceConfig(config::ZuntaConfig loaded) : config_(std::move(loaded)) {}
  explicit ServiceConfig(std::function<config::ZuntaConfig()> load) : load_(std::move(load)) {}
  const config::ZuntaConfig& get() const;

 private:
  mutable std::mutex lock_;
  mutable std::optional<config::ZuntaConfig> config_;
  std::function<config::ZuntaConfig()> load_;
};

}  // namespace zunta::session
