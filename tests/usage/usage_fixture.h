/*
 * Builds transcript text one JSON line at a time, as strings that tests join and put on disk with
 * writeText or appendText. Values are pasted in without JSON escaping, so ids, models and texts
 * must not contain quotes, backslashes or control characters.
 */
#pragma once
// Shared pieces of the usage tests: transcript lines in the agent's format, over the helpers of
// tests/support.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/support.h"

namespace zunta::usage::testing {

using zunta::testing::ScopedEnv;
using zunta::testing::TempFolder;
using zunta::testing::writeText;

// Binary mode keeps line feeds as single bytes, so byte offsets into the file match the text's
// length. The file is created if missing, its folder isn't.
inline void appendText(const std::filesystem::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  out << text;
}

// The defaults let a test name only the fields it cares about; designated initializers must follow
// the order declared here. Lines with the same id stand for the same reply.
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
  // A count set to 0 is still written, unlike one left unset: write5m 2000 with write1h 0 gives
  // both keys, write5m alone gives one and no comma.
  if (r.write5m || r.write1h) {
    usage += ",\"cache_creation\":{";
    if (r.write5m) usage += "\"ephemeral_5m_input_tokens\":" + std::to_string(*r.write5m);
    if (r.write5m && r.write1h) usage += ",";
    if (r.write1h) usage += "\"ephemeral_1h_input_tokens\":" + std::to_string(*r.write1h);
    usage += "}";
  }
  std::string message = "{\"id\":\"" + r.id + "\"";
  // Without a model the key is left out, not written as null.
  if (r.model) message += ",\"model\":\"" + *r.model + "\"";
  message +=
      ",\"role\":\"assistant\",\"content\":[{\"type\":\"text\",\"text\":\"ok\"}],\"usage\":{" + usage + "}}";
  return "{\"parentUuid\":null,\"type\":\"assistant\",\"message\":" + message + ",\"timestamp\":\"" +
         r.timestamp + "\"}\n";
}

// Carries no usage figures, and its fixed time is one minute before a Reply's default.
inline std::string userLine(const std::string& text) {
  return "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"" + text +
         "\"},\"timestamp\":\"2026-03-01T09:59:00.000Z\"}\n";
}

}  // namespace zunta::usage::testing
