#pragma once
// What a compressor proxy saved a session: running totals of the input tokens before and after
// compression, read incrementally from the JSON lines the proxy appends to the session's statistics file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "config/compressor_definition.h"
#include "foundation/paths.h"

namespace zunta::usage {

struct CompressorSavings {
  int64_t requests = 0;
  int64_t before = 0;  // input tokens before compression
  int64_t after = 0;   // input tokens after compression

  int64_t saved() const { return before > after ? before - after : 0; }
  double fraction() const {
    return before > 0 ? static_cast<double>(saved()) / static_cast<double>(before) : 0;
  }
  bool operator==(const CompressorSavings&) const = default;
};

struct CompressorSavingsReader {
  std::filesystem::path file;
  std::string beforeKey;
  std::string afterKey;
  uint64_t offset = 0;  // bytes of the file already counted
  CompressorSavings totals;

  CompressorSavingsReader(std::filesystem::path file, std::string beforeKey, std::string afterKey)
      : file(std::move(file)), beforeKey(std::move(beforeKey)), afterKey(std::move(afterKey)) {}

  // The reader of a session's statistics file; none when the compressor names no statistics keys.
  static std::optional<CompressorSavingsReader> forSession(const config::CompressorDefinition& compressor,
                                                           const std::string& sessionId,
                                                           const foundation::ZuntaPaths& paths);

  // Counts the complete lines the file gained and answers the totals; a file that shrank is counted
  // again from the start. Never fails: an unreadable file leaves the totals as they are.
  CompressorSavings update();
};

}  // namespace zunta::usage
