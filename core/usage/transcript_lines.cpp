// The line walk over a transcript file and its location.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/platform.h"
#include "foundation/text.h"
#include "usage/claude_transcript.h"

namespace zunta::usage {

std::filesystem::path ClaudeTranscript::projectsDir() {
  // Taken as written, even empty: the agent reads the variable the same way.
  if (const char* dir = std::getenv("CLAUDE_CONFIG_DIR")) return std::filesystem::path(dir) / "projects";
  return std::filesystem::path(foundation::platform::homeDirectory()) / ".claude" / "projects";
}

bool ClaudeTranscript::isConversationId(std::string_view id) {
  return foundation::isPlainConversationId(id);
}

std::optional<std::filesystem::path> ClaudeTranscript::file(std::string_view conversationId) {
  // The id names a file inside every project folder: only a plain name may do that.
  if (!isConversationId(conversationId)) return std::nullopt;
  const std::string name = std::string(conversationId) + ".jsonl";
  std::error_code error;
  std::filesystem::directory_iterator entries(projectsDir(), error);
  if (error) return std::nullopt;
  for (const auto& entry : entries) {
    auto candidate = entry.path() / name;
    if (std::filesystem::exists(candidate, error)) return candidate;
  }
  return std::nullopt;
}

uint64_t ClaudeTranscript::forEachLine(const std::filesystem::path& file, uint64_t offset,
                                       const LineCallback& callback) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return offset;
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) {
    ::close(fd);
    return offset;
  }
  uint64_t position = offset;
  std::vector<char> buffer(kReadSize + kLinePadding);
  size_t pending = 0;  // the start of an incomplete line, kept at the front of the buffer
  bool stopped = false;
  while (!stopped) {
    if (buffer.size() < pending + kReadSize + kLinePadding) buffer.resize(pending + kReadSize + kLinePadding);
    const ssize_t got = ::read(fd, buffer.data() + pending, kReadSize);
    if (got <= 0) break;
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

}  // namespace zunta::usage
