// The line walk over a transcript file and its location.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/platform.h"
#include "foundation/text.h"
#include "usage/claude_transcript.h"

namespace zunta::usage {

std::filesystem::path ClaudeTranscript::projectsDir(const foundation::Environment& environment) {
  // Taken as written, even empty: the agent reads the variable the same way.
  if (auto dir = environment.find("CLAUDE_CONFIG_DIR"); dir != environment.end())
    return std::filesystem::path(dir->second) / "projects";
  return std::filesystem::path(foundation::platform::homeDirectory(environment)) / ".claude" / "projects";
}

bool ClaudeTranscript::isConversationId(std::string_view id) {
  return foundation::isPlainConversationId(id);
}

std::optional<std::filesystem::path> ClaudeTranscript::file(const foundation::Environment& environment,
                                                            std::string_view conversationId) {
  // The id names a file inside every project folder: only a plain name may do that.
  if (!isConversationId(conversationId)) return std::nullopt;
  const std::string name = std::string(conversationId) + ".jsonl";
  std::error_code error;
  std::filesystem::directory_iterator entries(projectsDir(environment), error);
  if (error) return std::nullopt;
  for (const auto& entry : entries) {
    auto candidate = entry.path() / name;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

uint64_t ClaudeTranscript::forEachLine(const std::filesystem::path& file, uint64_t offset,
                                       const LineCallback& callback) {
  return forEachLine(file, offset, std::nullopt, callback);
}

uint64_t ClaudeTranscript::forEachLine(const std::filesystem::path& file, uint64_t offset,
                                       std::optional<uint64_t> until, const LineCallback& callback) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return offset;
  uint64_t position = offset;
  uint64_t readTo = offset;  // the file's bytes read so far end here
  std::vector<char> buffer(kReadSize + kLinePadding);
  size_t pending = 0;  // the start of an incomplete line, kept at the front of the buffer
  bool stopped = false;
  while (!stopped) {
    if (buffer.size() < pending + kReadSize + kLinePadding) buffer.resize(pending + kReadSize + kLinePadding);
    size_t want = kReadSize;
    if (until) want = static_cast<size_t>(std::min<uint64_t>(want, *until > readTo ? *until - readTo : 0));
    if (want == 0) break;
    const ssize_t got = ::pread(fd, buffer.data() + pending, want, static_cast<off_t>(readTo));
    if (got <= 0) break;
    readTo += static_cast<uint64_t>(got);
    const char* data = buffer.data();
    const size_t total = pending + static_cast<size_t>(got);
    size_t start = 0;
    size_t searchFrom = pending;  // the pending bytes hold no line feed
    while (const void* found = std::memchr(data + searchFrom, '\n', total - searchFrom)) {
      const size_t end = static_cast<const char*>(found) - data;
      if (end > start && !callback(std::string_view(data + start, end - start))) {
        start = end + 1;
        stopped = true;
        break;
      }
      start = searchFrom = end + 1;
    }
    position += start;
    pending = total - start;
    if (!stopped && pending > 0 && start > 0) std::memmove(buffer.data(), data + start, pending);
  }
  ::close(fd);
  return position;
}

std::optional<uint64_t> ClaudeTranscript::lineStartFrom(const std::filesystem::path& file,
                                                        uint64_t position) {
  if (position == 0) return 0;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<uint64_t> found;
  char buffer[1 << 16];
  // The line feed that ends the line holding the byte before `position`.
  for (uint64_t at = position - 1; !found;) {
    const ssize_t got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(at));
    if (got <= 0) break;
    if (const void* feed = std::memchr(buffer, '\n', static_cast<size_t>(got)))
      found = at + static_cast<uint64_t>(static_cast<const char*>(feed) - buffer) + 1;
    at += static_cast<uint64_t>(got);
  }
  ::close(fd);
  return found;
}

}  // namespace zunta::usage
