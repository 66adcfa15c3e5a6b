#pragma once
// The stand-in of the model APIs (stand-in-api.mjs) as a child process of the test: started on
// 127.0.0.1 at a free port, every request it served readable from its log, stopped at the end.
#include <sys/types.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

namespace zunta::testing {

class StandInApi {
 public:
  // Starts `node stand-in-api.mjs log` and waits for its port; throws when it does not come up.
  explicit StandInApi(std::filesystem::path log);
  ~StandInApi();
  StandInApi(const StandInApi&) = delete;
  StandInApi& operator=(const StandInApi&) = delete;

  int port() const { return port_; }
  pid_t pid() const { return pid_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Every request served so far: {method, path, body}.
  std::vector<nlohmann::json> requests() const;

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace zunta::testing
