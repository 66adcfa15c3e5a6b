#pragma once
// Small fixtures of the host driver tests: temp folders and real git repositories.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/shell.h"

namespace zunta::hosttest {

namespace fs = std::filesystem;

// A fresh folder under the system temp folder, removed afterwards. `tag` may hold blanks/quotes.
class TempFolder {
 public:
  explicit TempFolder(const std::string& tag = "host") {
    std::string pattern = (fs::temp_directory_path() / ("zunta-" + tag + "-XXXXXX")).string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp");
    path_ = fs::canonical(buffer.data());
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }
  fs::path operator/(const std::string& relative) const { return path_ / relative; }

 private:
  fs::path path_;
};

inline void writeText(const fs::path& file, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), mode);
}

inline std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

// Git with no user or system configuration and a fixed identity.
inline std::string git(const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> all{"-c", "user.name=Teste",         "-c", "user.email=teste@example.com",
                               "-c", "init.defaultBranch=main", "-c", "commit.gpgsign=false"};
  all.insert(all.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.cwd = folder.string();
  options.env = {{"GIT_CONFIG_GLOBAL", "/dev/null"}, {"GIT_CONFIG_NOSYSTEM", "1"}};
  auto result = foundation::Shell::run("/usr/bin/git", all, options);
  if (!result.ok()) throw std::runtime_error("git failed: " + result.err);
  return result.out;
}

// A repository with one commit on main.
inline void makeRepository(const fs::path& folder) {
  fs::create_directories(folder);
  git(folder, {"init", "-q"});
  writeText(folder / "README.md", "oi\n");
  git(folder, {"add", "README.md"});
  git(folder, {"commit", "-q", "-m", "primeiro"});
}

// Polls until `done` holds or the time runs out.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(5000)) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return done();
}

}  // namespace zunta::hosttest
