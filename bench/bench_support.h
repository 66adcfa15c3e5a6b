#pragma once
// What the benchmarks share: a scratch folder of their own and the session ids of their databases.
#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace zunta::bench {

// A fresh folder under the temporary directory, removed with everything in it at the end.
class BenchFolder {
 public:
  BenchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "zunta-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
      throw std::filesystem::filesystem_error("mkdtemp", pattern, {errno, std::generic_category()});
    path_ = pattern;
  }
  ~BenchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A well-formed, spread-out session id for row `n`.
inline std::string sessionId(int n) {
  char text[40];
  std::snprintf(text, sizeof text, "%08x-1111-4222-8333-%012x", n * 2654435761u, n);
  return text;
}

}  // namespace zunta::bench
