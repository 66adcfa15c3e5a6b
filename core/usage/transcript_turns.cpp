// Assistant lines of a transcript turned into turns of token usage. The JSON is read by the
// zunta-json module (simdjson); this file applies the usage line rule to the fields it answers.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "foundation/loadable_module.h"
#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

const zunta_json_table& json() {
  static const zunta_json_table& table = foundation::LoadableModule::table<zunta_json_table>("json");
  return table;
}

std::string_view view(const zunta_span& span) {
  return {span.data, span.size};
}

bool mayHoldUsage(std::string_view line) {
  return line.size() >= ClaudeTranscript::kShortestUsageLine &&
         ::memmem(line.data(), line.size(), ClaudeTranscript::usageKey.data(),
                  ClaudeTranscript::usageKey.size()) != nullptr;
}

// The usage line rule; `readable` counts the bytes that may be read from the line's start.
bool usageFields(std::string_view line, size_t readable, zunta_usage_fields& fields) {
  if (!mayHoldUsage(line)) return false;
  if (!json().read_usage_line(line.data(), line.size(), readable, &fields)) return false;
  return fields.type.data && view(fields.type) == "assistant" && fields.has_message &&
         fields.message_id.data && fields.has_usage;
}

TokenUsage usageOf(const zunta_usage_fields& fields) {
  return TokenUsage{fields.input, fields.output, fields.cache_write_5m, fields.cache_write_1h,
                    fields.cache_read};
}

std::chrono::system_clock::time_point timeOf(const zunta_usage_fields& fields) {
  std::optional<std::chrono::system_clock::time_point> at;
  if (fields.timestamp.data) at = ClaudeTranscript::parseTime(view(fields.timestamp));
  return at ? *at : std::chrono::system_clock::now();
}

ClaudeTranscript::Turn turnOf(const zunta_usage_fields& fields) {
  ClaudeTranscript::Turn turn;
  turn.messageId = std::string(view(fields.message_id));
  if (fields.model.data) turn.model = std::string(view(fields.model));
  turn.usage = usageOf(fields);
  turn.at = timeOf(fields);
  return turn;
}

// Message ids looked up by view, so a line of a known reply allocates nothing.
struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view id) const { return std::hash<std::string_view>{}(id); }
};

}  // namespace

std::optional<ClaudeTranscript::Turn> ClaudeTranscript::parseUsageLine(std::string_view line) {
  zunta_usage_fields fields;
  if (!usageFields(line, line.size(), fields)) return std::nullopt;
  return turnOf(fields);
}

std::optional<ClaudeTranscript::Turn> ClaudeTranscript::parseTurn(std::string_view line) {
  auto turn = parseUsageLine(line);
  if (turn && turn->model == kSynthetic) return std::nullopt;
  return turn;
}

ClaudeTranscript::ReadResult ClaudeTranscript::read(const std::filesystem::path& file, uint64_t offset) {
  std::vector<Turn> turns;
  std::unordered_map<std::string, size_t, IdHash, std::equal_to<>> indexOf;
  ReadResult result;
  result.offset = forEachLine(file, offset, [&](std::string_view line) {
    zunta_usage_fields fields;
    if (!usageFields(line, line.size() + kLinePadding, fields)) return true;
    const std::string_view id = view(fields.message_id);
    auto found = indexOf.find(id);
    if (found == indexOf.end()) {
      indexOf.emplace(id, turns.size());
      turns.push_back(turnOf(fields));
      return true;
    }
    // A later line of the same reply: its place stays, its counters, model and time are the last.
    Turn& turn = turns[found->second];
    turn.usage = usageOf(fields);
    if (fields.model.data)
      turn.model = view(fields.model);
    else
      turn.model.reset();
    turn.at = timeOf(fields);
    return true;
  });
  result.turns.reserve(turns.size());
  for (auto& turn : turns)
    if (turn.model != kSynthetic) result.turns.push_back(std::move(turn));
  return result;
}

std::optional<ClaudeTranscript::Turn> ClaudeTranscript::lastTurn(const std::filesystem::path& file) {
  constexpr uint64_t kFirstWindow = 256 * 1024, kLastGrowth = 8 * 1024 * 1024;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const off_t size = ::lseek(fd, 0, SEEK_END);
  if (size < 0) {
    ::close(fd);
    return std::nullopt;
  }
  const uint64_t end = static_cast<uint64_t>(size);
  std::optional<Turn> found;
  std::string bytes;
  for (uint64_t window = kFirstWindow;; window *= 4) {
    const uint64_t start = window < end ? end - window : 0;
    bytes.resize(end - start);
    size_t have = 0;
    while (have < bytes.size()) {
      const ssize_t got =
          ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(start + have));
      if (got <= 0) break;
      have += static_cast<size_t>(got);
    }
    if (have < bytes.size()) have = 0;  // a failed read counts as no bytes
    std::string_view text(bytes.data(), have);
    // The first line of a window that does not reach the start may be the cut end of a longer one.
    if (window < end) {
      const size_t first = text.find_first_not_of('\n');
      const size_t feed = first == std::string_view::npos ? first : text.find('\n', first);
      text = feed == std::string_view::npos ? std::string_view() : text.substr(feed);
    }
    size_t lineEnd = text.size();
    while (lineEnd > 0 && !found) {
      const size_t feed = text.rfind('\n', lineEnd - 1);
      const size_t lineStart = feed == std::string_view::npos ? 0 : feed + 1;
      if (lineEnd > lineStart) found = parseTurn(text.substr(lineStart, lineEnd - lineStart));
      if (feed == std::string_view::npos) break;
      lineEnd = feed;
    }
    if (found || !(window < end && window < kLastGrowth)) break;
  }
  ::close(fd);
  return found;
}

}  // namespace zunta::usage
