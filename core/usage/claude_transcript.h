#pragma once
// Finding and reading the transcript files that Claude Code writes, one JSON object per line.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/environment.h"
#include "usage/token_usage.h"

namespace zunta::usage {

class ClaudeTranscript {
 public:
  // The usage of one assistant reply.
  struct Turn {
    std::string messageId;
    std::optional<std::string> model;
    TokenUsage usage;
    std::chrono::system_clock::time_point at;  // the line's time, else the time of reading
    bool operator==(const Turn&) const = default;
  };

  struct ReadResult {
    std::vector<Turn> turns;  // one per message id, in the order of its first line
    uint64_t offset = 0;      // where the next read starts: just past the last complete line
  };

  using LineCallback = std::function<bool(std::string_view line)>;

  static constexpr std::string_view usageKey = "\"usage\"";
  static constexpr size_t kReadSize = 1 << 20;
  static constexpr size_t kShortestUsageLine = 41;
  // Readable bytes that follow every line forEachLine hands out, so a parser may read it in place.
  static constexpr size_t kLinePadding = 64;
  static constexpr std::string_view kSynthetic = "<synthetic>";
  // A long read is shared by up to kMostReaders threads, each reading at least kLeastPerReader bytes.
  static constexpr uint64_t kMostReaders = 4;
  static constexpr uint64_t kLeastPerReader = 4 << 20;

  ClaudeTranscript() = delete;

  // $CLAUDE_CONFIG_DIR/projects when `environment` sets the variable, else ~/.claude/projects.
  static std::filesystem::path projectsDir(const foundation::Environment& environment);
  // The transcript of a conversation id under the projects folder of `environment`; none for an id
  // that is not a plain file name.
  static std::optional<std::filesystem::path> file(const foundation::Environment& environment,
                                                   std::string_view conversationId);
  static bool isConversationId(std::string_view id);

  // Hands every complete, non-empty line after `offset` to the callback (false stops), each
  // followed in memory by kLinePadding readable bytes; answers the offset just past the last line
  // consumed.
  static uint64_t forEachLine(const std::filesystem::path& file, uint64_t offset,
                              const LineCallback& callback);
  // The same for the lines that start before `until`, which must be the start of a line (no byte
  // from `until` on is read).
  static uint64_t forEachLine(const std::filesystem::path& file, uint64_t offset,
                              std::optional<uint64_t> until, const LineCallback& callback);
  // Where the first line that starts at `position` or later starts; none when no line does.
  static std::optional<uint64_t> lineStartFrom(const std::filesystem::path& file, uint64_t position);

  // parseTurn, parseUsageLine, read and lastTurn read JSON through the zunta-json module and throw
  // ZuntaError when it cannot be loaded (a broken installation); nothing else here throws.

  // The usage of one assistant line; none for "<synthetic>" replies and lines without usage.
  static std::optional<Turn> parseTurn(std::string_view line);
  static std::optional<Turn> parseUsageLine(std::string_view line);  // keeps "<synthetic>"

  static ReadResult read(const std::filesystem::path& file, uint64_t offset);
  // The last reply, sought in growing windows at the end of the file (at most its last 16 MiB).
  static std::optional<Turn> lastTurn(const std::filesystem::path& file);

  // ISO-8601 date-time with a required fraction of a second and a zone (Z or ±hh:mm).
  static std::optional<std::chrono::system_clock::time_point> parseTime(std::string_view text);
};

}  // namespace zunta::usage
