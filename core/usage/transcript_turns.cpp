// Assistant lines of a transcript turned into turns of token usage.
#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

namespace dom = simdjson::dom;

int64_t integerOr0(dom::object object, std::string_view key) {
  int64_t number = 0;
  if (object[key].get_int64().get(number)) return 0;
  return number;
}

std::optional<std::string_view> stringOf(dom::object object, std::string_view key) {
  std::string_view text;
  if (object[key].get_string().get(text)) return std::nullopt;
  return text;
}

// A line copied into a buffer with the padding the parser reads past its end. The DOM parser
// validates the whole line and picks the fastest kernel of the machine at run time.
struct LineParser {
  dom::parser parser;
  std::vector<char> buffer;

  simdjson::simdjson_result<dom::element> parse(std::string_view line) {
    if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING)
      buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(buffer.data(), line.data(), line.size());
    std::memset(buffer.data() + line.size(), 0, simdjson::SIMDJSON_PADDING);
    return parser.parse(reinterpret_cast<const uint8_t*>(buffer.data()), line.size(), false);
  }
};

TokenUsage readUsage(dom::object usage) {
  TokenUsage counters;
  counters.input = integerOr0(usage, "input_tokens");
  counters.output = integerOr0(usage, "output_tokens");
  counters.cacheRead = integerOr0(usage, "cache_read_input_tokens");
  dom::object creation;
  if (!usage["cache_creation"].get_object().get(creation)) {
    counters.cacheWrite5m = integerOr0(creation, "ephemeral_5m_input_tokens");
    counters.cacheWrite1h = integerOr0(creation, "ephemeral_1h_input_tokens");
  } else {
    counters.cacheWrite5m = integerOr0(usage, "cache_creation_input_tokens");
  }
  return counters;
}

std::optional<ClaudeTranscript::Turn> parseLine(LineParser& state, std::string_view line) {
  dom::object root, message, usage;
  if (state.parse(line).get_object().get(root)) return std::nullopt;
  if (stringOf(root, "type") != "assistant") return std::nullopt;
  if (root["message"].get_object().get(message)) return std::nullopt;
  const auto id = stringOf(message, "id");
  if (!id || message["usage"].get_object().get(usage)) return std::nullopt;
  ClaudeTranscript::Turn turn;
  turn.messageId = std::string(*id);
  if (auto model = stringOf(message, "model")) turn.model = std::string(*model);
  turn.usage = readUsage(usage);
  std::optional<std::chrono::system_clock::time_point> at;
  if (auto timestamp = stringOf(root, "timestamp")) at = ClaudeTranscript::parseTime(*timestamp);
  turn.at = at ? *at : std::chrono::system_clock::now();
  return turn;
}

bool mayHoldUsage(std::string_view line) {
  return line.size() >= ClaudeTranscript::kShortestUsageLine &&
         ::memmem(line.data(), line.size(), ClaudeTranscript::usageKey.data(),
                  ClaudeTranscript::usageKey.size()) != nullptr;
}

LineParser& threadParser() {
  thread_local LineParser parser;
  return parser;
}

}  // namespace

std::optional<ClaudeTranscript::Turn> ClaudeTranscript::parseUsageLine(std::string_view line) {
  if (!mayHoldUsage(line)) return std::nullopt;
  return parseLine(threadParser(), line);
}

std::optional<ClaudeTranscript::Turn> ClaudeTranscript::parseTurn(std::string_view line) {
  auto turn = parseUsageLine(line);
  if (turn && turn->model == kSynthetic) return std::nullopt;
  return turn;
}

ClaudeTranscript::ReadResult ClaudeTranscript::read(const std::filesystem::path& file, uint64_t offset) {
  std::vector<Turn> turns;
  std::unordered_map<std::string, size_t> indexOf;
  LineParser& parser = threadParser();
  ReadResult result;
  result.offset = forEachLine(file, offset, [&](std::string_view line) {
    if (!mayHoldUsage(line)) return true;
    auto turn = parseLine(parser, line);
    if (!turn) return true;
    auto [slot, added] = indexOf.try_emplace(turn->messageId, turns.size());
    if (added)
      turns.push_back(std::move(*turn));
    else
      turns[slot->second] = std::move(*turn);
    return true;
  });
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
