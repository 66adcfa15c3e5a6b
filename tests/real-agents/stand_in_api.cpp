#include "real-agents/stand_in_api.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>

#include "foundation/executable_locator.h"
#include "support/support.h"

extern char** environ;

namespace zunta::testing {

StandInApi::StandInApi(std::filesystem::path log) : log_(std::move(log)) {
  auto node = zunta::testing::host().tools().locate("node");
  if (!node) throw std::runtime_error("node não encontrado");
  int out[2];
  // O_CLOEXEC keeps both ends out of the child; the copy made on descriptor 1 lacks the flag and
  // survives exec.
  if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  const std::string script = std::string(ZUNTA_TESTS_DIR) + "/real-agents/stand-in-api.mjs";
  std::vector<std::string> words{*node, script, log_.string()};
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int error = ::posix_spawn(&pid_, node->c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (error != 0) {
    ::close(out[0]);
    throw std::runtime_error("node não iniciou");
  }
  // "port N" on its first line.
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd ready{out[0], POLLIN, 0};
    // Waking every 200 ms lets the loop notice its deadline while node stays silent.
    if (::poll(&ready, 1, 200) <= 0) continue;
    char buffer[256];
    const ssize_t got = ::read(out[0], buffer, sizeof buffer);
    // End of file means node closed its output early; it shows only because the parent closed its
    // own write end.
    if (got <= 0) break;
    line.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(out[0]);
  if (line.rfind("port ", 0) != 0) throw std::runtime_error("o stand-in não abriu a porta: " + line);
  // From "port 43127\n" stoi gets "43127\n" and stops at the newline.
  port_ = std::stoi(line.substr(5));
}

StandInApi::~StandInApi() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  ::waitpid(pid_, &status, 0);
}

std::vector<nlohmann::json> StandInApi::requests() const {
  std::vector<nlohmann::json> all;
  std::ifstream in(log_);
  std::string line;
  while (std::getline(in, line)) {
    auto entry = nlohmann::json::parse(line, nullptr, false);
    // A line still being written does not parse and is left out.
    if (!entry.is_discarded()) all.push_back(std::move(entry));
  }
  return all;
}

}  // namespace zunta::testing
