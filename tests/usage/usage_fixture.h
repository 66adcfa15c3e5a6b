#pragma once
// Shared pieces of the usage tests: a private temp folder (its path holds a space and a quote)
// and transcript lines in the agent's format.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace zunta::usage::testing {

class TempFolder {
 public:
  TempFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zunta usage 'XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void writeText(const std::filesystem::path& file, const std::string& text) {
  std::filesystem::create_directories(file.parent_path());
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

inline void appendText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

struct Reply {
  std::string id = "msg_1";
  std::optional<std::string> model = "claude-sonnet-4-5";
  int64_t input = 0, output = 0, cacheRead = 0;
  int64_t cacheCreation = 0;                // cache_creation_input_tokens
  std::optional<int64_t> write5m, write1h;  // inside cache_creation when either is set
  std::string timestamp = "2026-03-01T10:00:00.000Z";
};

// One assistant line, with a line feed.
inline std::string assistantLine(const Reply& r) {
  std::string usage = "\"input_tokens\":" + std::to_string(r.input) +
                      ",\"output_tokens\":" + std::to_string(r.output) +
                      ",\"cache_read_input_tokens\":" + std::to_string(r.cacheRead) +
                      ",\"cache_creation_input_tokens\":" + std::to_string(r.cacheCreation);
  if (r.write5m || r.write1h) {
    usage += ",\"cache_creation\":{";
    if (r.write5m) usage += "\"ephemeral_5m_input_tokens\":" + std::to_string(*r.write5m);
    if (r.write5m && r.write1h) usage += ",";
    if (r.write1h) usage += "\"ephemeral_1h_input_tokens\":" + std::to_string(*r.write1h);
    usage += "}";
  }
  std::string message = "{\"id\":\"" + r.id + "\"";
  if (r.model) message += ",\"model\":\"" + *r.model + "\"";
  message +=
      ",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"ok\"}],\"usage\":{" + usage + "}}";
  return "{\"parentUuid\":null,\"type\":\"assistant\",\"message\":" + message + ",\"timestamp\":\"" +
         r.timestamp + "\"}\n";
}

inline std::string userLine(const std::string& text) {
  return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + text +
         "\"},\"timestamp\":\"2026-03-01T09:59:00.000Z\"}\n";
}

// Sets an environment variable for one test and puts the old value back.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::optional<std::string>& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_)
      ::setenv(name_, old_->c_str(), 1);
    else
      ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

}  // namespace zunta::usage::testing
