// Assistant lines of a transcript turned into turns of token usage.
#include <fcntl.h>
#include <simdjson.h>
#include <unistd.h>

#include <cstring>
#include <unordered_map>

#include "usage/claude_transcript.h"

namespace zunta::usage {
namespace {

namespace od = simdjson::ondemand;

// The on-demand parser reads only what it is asked for; every object of the path is walked to
// its end and the document must end there, so a line cut short (the last line of a file that is
// still being written) never yields a turn.
int64_t integerOr0(od::value value) {
  int64_t number = 0;
  if (value.get_int64().get(number)) return 0;
  return number;
}

std::optional<std::string_view> stringOrNone(od::value value) {
  std::string_view text;
  if (value.get_string().get(text)) return std::nullopt;
  return text;
}

// A line copied into a buffer with the padding the parser reads past its end.
struct LineParser {
  od::parser parser;
  std::vector<char> buffer;

  simdjson::simdjson_result<od::document> iterate(std::string_view line) {
    if (buffer.size() < line.size() + simdjson::SIMDJSON_PADDING)
      buffer.resize(line.size() + simdjson::SIMDJSON_PADDING);
    std::memcpy(buffer.data(), line.data(), line.size());
    std::memset(buffer.data() + line.size(), 0, simdjson::SIMDJSON_PADDING);
    return parser.iterate(buffer.data(), line.size(), buffer.size());
  }
};

bool readCacheCreation(od::object object, TokenUsage& counters) {
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "ephemeral_5m_input_tokens")
      counters.cacheWrite5m = integerOr0(field.value());
    else if (key == "ephemeral_1h_input_tokens")
      counters.cacheWrite1h = integerOr0(field.value());
  }
  return true;
}

bool readUsage(od::object object, TokenUsage& usage) {
  std::optional<TokenUsage> creation;  // from "cache_creation" when it is an object
  int64_t creationTokens = 0;
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "input_tokens") {
      usage.input = integerOr0(field.value());
    } else if (key == "output_tokens") {
      usage.output = integerOr0(field.value());
    } else if (key == "cache_read_input_tokens") {
      usage.cacheRead = integerOr0(field.value());
    } else if (key == "cache_creation_input_tokens") {
      creationTokens = integerOr0(field.value());
    } else if (key == "cache_creation") {
      od::object inner;
      if (field.value().get_object().get(inner)) {
        creation.reset();
        continue;
      }
      creation = TokenUsage{};
      if (!readCacheCreation(inner, *creation)) return false;
    }
  }
  usage.cacheWrite5m = creation ? creation->cacheWrite5m : creationTokens;
  usage.cacheWrite1h = creation ? creation->cacheWrite1h : 0;
  return true;
}

struct Message {
  std::optional<std::string_view> id;
  std::optional<std::string_view> model;
  std::optional<TokenUsage> usage;
};

bool readMessage(od::object object, Message& message) {
  for (auto field : object) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return false;
    if (key == "id") {
      message.id = stringOrNone(field.value());
    } else if (key == "model") {
      message.model = stringOrNone(field.value());
    } else if (key == "usage") {
      od::object usage;
      message.usage.reset();
      if (field.value().get_object().get(usage)) continue;
      message.usage = TokenUsage{};
      if (!readUsage(usage, *message.usage)) return false;
    }
  }
  return true;
}

std::optional<ClaudeTranscript::Turn> parseLine(LineParser& state, std::string_view line) {
  od::document doc;
  od::object root;
  if (state.iterate(line).get(doc) || doc.get_object().get(root)) return std::nullopt;
  std::optional<std::string_view> type, timestamp;
  // A plain value rather than an optional (GCC 12 warns of an uninitialized payload that never is):
  // a message that is not an object stays empty, and one without an id or usage gives no turn.
  Message message;
  for (auto field : root) {
    std::string_view key;
    if (field.unescaped_key().get(key)) return std::nullopt;
    if (key == "type") {
      type = stringOrNone(field.value());
    } else if (key == "timestamp") {
      timestamp = stringOrNone(field.value());
    } else if (key == "message") {
      od::object object;
      message = Message{};
      if (field.value().get_object().get(object)) continue;
      if (!readMessage(object, message)) return std::nullopt;
    }
  }
  const char* rest = nullptr;
  if (doc.current_location().get(rest) != simdjson::OUT_OF_BOUNDS) return std::nullopt;  // more follows
  if (type != "assistant" || !message.id || !message.usage) return std::nullopt;

  ClaudeTranscript::Turn turn;
  turn.messageId = std::string(*message.id);
  if (message.model) turn.model = std::string(*message.model);
  turn.usage = *message.usage;
  std::optional<std::chrono::system_clock::time_point> at;
  if (timestamp) at = ClaudeTranscript::parseTime(*timestamp);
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
