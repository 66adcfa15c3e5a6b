// Assistant lines of a transcript turned into turns of token usage. The JSON is read by the
// zunta-json module (simdjson); this file applies the usage line rule to the fields it answers.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <future>
#include <thread>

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

// Whether `key` (three bytes or more) stands in `text`. Every byte of a transcript passes here, so
// blocks of 16 bytes are tested at once for two of the key's bytes (its second and its last but
// one: in a quoted key, letters, rarer than quotes) through the compiler's vector extensions, and
// only where both match is the key compared whole.
bool holdsKey(std::string_view text, std::string_view key) {
  using Block = unsigned char __attribute__((vector_size(16)));
  const size_t p = 1, q = key.size() - 2;
  Block first, second;
  for (int i = 0; i < 16; ++i) {
    first[i] = static_cast<unsigned char>(key[p]);
    second[i] = static_cast<unsigned char>(key[q]);
  }
  size_t at = 0;  // where the first of the two bytes is looked for
  for (; at + q + 16 <= text.size(); at += 16) {
    Block a, b;
    std::memcpy(&a, text.data() + at, sizeof a);
    std::memcpy(&b, text.data() + at + (q - p), sizeof b);
    const auto both = (a == first) & (b == second);
    uint64_t lanes[2];
    std::memcpy(lanes, &both, sizeof lanes);
    if ((lanes[0] | lanes[1]) == 0) continue;
    for (size_t lane = 0; lane < 16; ++lane) {
      const size_t start = at + lane - p;  // where the key would start
      if (both[lane] && at + lane >= p && start + key.size() <= text.size() &&
          std::memcmp(text.data() + start, key.data(), key.size()) == 0)
        return true;
    }
  }
  const size_t from = at >= p ? at - p : 0;
  return ::memmem(text.data() + from, text.size() - from, key.data(), key.size()) != nullptr;
}

bool mayHoldUsage(std::string_view line) {
  return line.size() >= ClaudeTranscript::kShortestUsageLine && holdsKey(line, ClaudeTranscript::usageKey);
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

// The turns of one read, one per message id in the order of its first line. The ids are found
// through an open-addressing index that keeps part of each id's hash beside its turn's number, so
// a line of a known reply allocates nothing and a probe rarely touches a turn that does not match;
// the line right after one of the same reply (the usual case) is matched without hashing.
class TurnsById {
 public:
  // Sized for the replies that `bytes` of transcript usually hold, so that a long read does not
  // rebuild its index again and again.
  explicit TurnsById(uint64_t bytes) {
    const size_t expected = static_cast<size_t>(std::min<uint64_t>(bytes / 512, 1u << 22));
    turns_.reserve(expected);
    size_t slots = 1024;
    while (slots < expected * 2) slots *= 2;
    slots_.assign(slots, Slot{});
  }

  // The turn of this id, or nullptr; `add` then takes the turn of that same id.
  ClaudeTranscript::Turn* find(std::string_view id) {
    if (!turns_.empty() && turns_[last_].messageId == id) return &turns_[last_];
    missed_ = std::hash<std::string_view>{}(id);
    const uint32_t tag = tagOf(missed_);
    for (size_t at = missed_ & (slots_.size() - 1);; at = (at + 1) & (slots_.size() - 1)) {
      const Slot slot = slots_[at];
      if (slot.number == 0) return nullptr;
      if (slot.tag == tag && turns_[slot.number - 1].messageId == id) {
        last_ = slot.number - 1;
        return &turns_[last_];
      }
    }
  }

  void add(ClaudeTranscript::Turn turn) {
    if ((turns_.size() + 1) * 2 > slots_.size()) grow();
    turns_.push_back(std::move(turn));
    last_ = turns_.size() - 1;
    place(missed_, static_cast<uint32_t>(turns_.size()));
  }

  // One transcript line: a reply's first line adds its turn, a later one of the same reply keeps the
  // turn's place and gives it its counters, model and time.
  void take(std::string_view line) {
    zunta_usage_fields fields;
    if (!usageFields(line, line.size() + ClaudeTranscript::kLinePadding, fields)) return;
    ClaudeTranscript::Turn* known = find(view(fields.message_id));
    if (!known) {
      add(turnOf(fields));
      return;
    }
    known->usage = usageOf(fields);
    if (fields.model.data)
      known->model = view(fields.model);
    else
      known->model.reset();
    known->at = timeOf(fields);
  }

  // A turn read after every turn here, as take() would have taken its last line.
  void merge(ClaudeTranscript::Turn turn) {
    if (ClaudeTranscript::Turn* known = find(turn.messageId)) {
      known->usage = turn.usage;
      known->model = std::move(turn.model);
      known->at = turn.at;
    } else {
      add(std::move(turn));
    }
  }

  std::vector<ClaudeTranscript::Turn>& turns() { return turns_; }

 private:
  struct Slot {
    uint32_t number = 0;  // 0: empty; else a turn's index plus one
    uint32_t tag = 0;
  };
  static uint32_t tagOf(size_t hash) { return static_cast<uint32_t>(hash >> 32); }

  void place(size_t hash, uint32_t number) {
    size_t at = hash & (slots_.size() - 1);
    while (slots_[at].number != 0) at = (at + 1) & (slots_.size() - 1);
    slots_[at] = Slot{number, tagOf(hash)};
  }
  void grow() {
    slots_.assign(slots_.size() * 2, Slot{});
    for (size_t i = 0; i < turns_.size(); ++i)
      place(std::hash<std::string_view>{}(turns_[i].messageId), static_cast<uint32_t>(i + 1));
  }

  std::vector<ClaudeTranscript::Turn> turns_;
  std::vector<Slot> slots_;
  size_t last_ = 0;
  size_t missed_ = 0;  // the hash of the id `find` did not find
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
  std::error_code unknown;
  const uint64_t size = std::filesystem::file_size(file, unknown);
  const uint64_t length = unknown || size < offset ? 0 : size - offset;
  json();  // loaded once, before any worker needs it

  // A long read is cut into parts at line starts, each read by a thread of its own; the last part
  // reads on to the end of the file, as far as it has grown.
  const auto workers = std::min<uint64_t>({std::max(1u, std::thread::hardware_concurrency()), kMostReaders,
                                           std::max<uint64_t>(1, length / kLeastPerReader)});
  std::vector<uint64_t> starts{offset};
  for (uint64_t k = 1; k < workers; ++k) {
    auto start = lineStartFrom(file, offset + length / workers * k);
    if (!start || *start >= size) break;
    if (*start > starts.back()) starts.push_back(*start);
  }
  std::vector<TurnsById> parts;
  parts.reserve(starts.size());
  for (size_t k = 0; k < starts.size(); ++k) {
    const uint64_t end = k + 1 < starts.size() ? starts[k + 1] : size;
    parts.emplace_back(end - starts[k]);
  }
  auto readPart = [&](size_t k) {
    std::optional<uint64_t> until;
    if (k + 1 < starts.size()) until = starts[k + 1];
    return forEachLine(file, starts[k], until, [&](std::string_view line) {
      parts[k].take(line);
      return true;
    });
  };
  std::vector<std::future<uint64_t>> others;
  for (size_t k = 1; k < starts.size(); ++k) others.push_back(std::async(std::launch::async, readPart, k));
  ReadResult result;
  result.offset = readPart(0);
  for (auto& other : others) result.offset = other.get();

  // In file order: a reply's later lines, in a later part, have the last word.
  TurnsById& turns = parts.front();
  for (size_t k = 1; k < parts.size(); ++k)
    for (auto& turn : parts[k].turns()) turns.merge(std::move(turn));
  result.turns = std::move(turns.turns());
  std::erase_if(result.turns, [](const Turn& turn) { return turn.model == kSynthetic; });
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
