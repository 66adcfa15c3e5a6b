#pragma once
// Small helpers of the host driver tests, over the shared ones of tests/support.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/shell.h"
#include "support/support.h"

namespace zunta::hosttest {

namespace fs = std::filesystem;

// Writes a file (parents created) with exactly this mode.
inline void writeText(const fs::path& file, const std::string& text, mode_t mode = 0644) {
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << text;
  ::chmod(file.c_str(), mode);
}

inline mode_t modeOf(const fs::path& file) {
  struct stat info {};
  ::stat(file.c_str(), &info);
  return info.st_mode & 07777;
}

// Git in `folder` with the tests' isolated configuration and identity; throws on failure.
inline std::string git(const fs::path& folder, std::vector<std::string> args) {
  std::vector<std::string> all{"-c", "user.name=Teste",     "-c", "user.email=teste@example.com",
                               "-c", "commit.gpgsign=false"};
  all.insert(all.end(), args.begin(), args.end());
  foundation::Shell::Options options;
  options.cwd = folder.string();
  options.env = zunta::testing::gitEnvironment();
  auto result = foundation::Shell::run(zunta::testing::host(), zunta::testing::gitExecutable(), all, options);
  if (!result.ok()) throw std::runtime_error("git failed: " + result.err);
  return result.out;
}

// A repository with one commit on main.
inline void makeRepository(const fs::path& folder) {
  zunta::testing::GitRepository created(folder);
}

}  // namespace zunta::hosttest
