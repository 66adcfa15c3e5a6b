/*
 * Checks the reading of an agent's transcript, a JSONL file that may still be growing. Lines are
 * walked from a byte offset, and the offset answered is where the next walk resumes, so an
 * unfinished last line is left for later. A line that carries a usage key can become a turn; a
 * full read merges turns by message id, while the search for the last turn looks in growing
 * windows at the end of the file. The transcript itself is found by conversation id under the
 * configured root.
 */
#include "usage/claude_transcript.h"

#include <gtest/gtest.h>

#include "usage_fixture.h"

namespace zunta::usage {
namespace {

using testing::appendText;
using testing::assistantLine;
using testing::Reply;
using testing::TempFolder;
using testing::userLine;
using testing::writeText;

// Collects the lines from offset on and gives the answered offset back through the parameter. A
// negative stopAfter means no limit; with 1, the callback returns false on the first line, which
// ends the walk after that line is delivered.
std::vector<std::string> linesFrom(const std::filesystem::path& file, uint64_t offset, uint64_t& answered,
                                   int stopAfter = -1) {
  std::vector<std::string> lines;
  answered = ClaudeTranscript::forEachLine(file, offset, [&](std::string_view line) {
    lines.emplace_back(line);
    return stopAfter < 0 || static_cast<int>(lines.size()) < stopAfter;
  });
  return lines;
}

TEST(TranscriptLines, DeliversCompleteLinesAndAnswersTheOffsetPastThem) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  writeText(file, "abc\n\ndef\nx");  // the last byte belongs to a line still being written
  uint64_t offset = 0;
  EXPECT_EQ(linesFrom(file, 0, offset), (std::vector<std::string>{"abc", "def"}));
  EXPECT_EQ(offset, 9u);

  appendText(file, "\n");
  EXPECT_EQ(linesFrom(file, 9, offset), (std::vector<std::string>{"x"}));
  EXPECT_EQ(offset, 11u);

  EXPECT_EQ(linesFrom(file, 0, offset, 1), (std::vector<std::string>{"abc"}));
  EXPECT_EQ(offset, 4u);  // the line it stopped on counts as consumed
}

// With nothing to read the caller's offset comes back unchanged, neither 0 nor the file's size of
// 4.
TEST(TranscriptLines, MissingFileOrOffsetPastTheEndDeliversNothing) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  uint64_t offset = 0;
  EXPECT_TRUE(linesFrom(file, 7, offset).empty());
  EXPECT_EQ(offset, 7u);
  writeText(file, "abc\n");
  EXPECT_TRUE(linesFrom(file, 50, offset).empty());
  EXPECT_EQ(offset, 50u);
}

TEST(TranscriptLines, LineAcrossReadBoundaryComesWholeAndCarriageReturnStays) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  // With its newline this line ends 2 bytes short of the read size, so the long one starts in the
  // first read and runs across several more.
  const std::string first(ClaudeTranscript::kReadSize - 3, 'a');
  const std::string longLine(3 * ClaudeTranscript::kReadSize + 17, 'b');
  writeText(file, first + "\n" + longLine + "\r\n" + "z\n");
  uint64_t offset = 0;
  const auto lines = linesFrom(file, 0, offset);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], first);
  EXPECT_EQ(lines[1], longLine + "\r");
  EXPECT_EQ(lines[2], "z");
  EXPECT_EQ(offset, std::filesystem::file_size(file));
}

TEST(TranscriptTurns, ReadsCountersModelAndTime) {
  Reply reply{.id = "msg_a", .input = 12, .output = 34, .cacheRead = 56, .cacheCreation = 700};
  auto turn = ClaudeTranscript::parseTurn(assistantLine(reply));
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->messageId, "msg_a");
  EXPECT_EQ(turn->model, "claude-sonnet-4-5");
  // Order of the counters: input, output, 5 minute cache write, 1 hour cache write, cache read.
  // The flat count of 700 goes to the 5 minute field.
  EXPECT_EQ(turn->usage, (TokenUsage{12, 34, 700, 0, 56}));
  EXPECT_EQ(turn->at, ClaudeTranscript::parseTime("2026-03-01T10:00:00.000Z"));

  // cache_creation, when it is an object, wins over the flat count
  reply.write1h = 500;
  turn = ClaudeTranscript::parseTurn(assistantLine(reply));
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->usage.cacheWrite5m, 0);
  EXPECT_EQ(turn->usage.cacheWrite1h, 500);
}

TEST(TranscriptTurns, LinesThatAreNotRepliesYieldNothing) {
  const std::string valid = assistantLine(Reply{.output = 5});
  const std::string noUsageKey =
      R"({"type":"assistant","message":{"id":"m","usage_x":{}},"pad":"..........."})";
  const std::string shortLine = R"({"type":"assistant","message":{"usage"}})";
  ASSERT_EQ(shortLine.size(), 40u);
  // valid ends in a newline, so minus 1 drops just that and lets a second document follow on the
  // same line. The text "output_tokens":5 is 17 characters long, so that cut falls right after the
  // digit. The JSON entries further down parse but have the wrong shape: type in another case, a
  // numeric id, usage as an array, an array at the top.
  const std::vector<std::string> rejected = {
      userLine("\\\"usage\\\" mentioned in a long user message text"),
      noUsageKey,
      shortLine,
      valid.substr(0, valid.size() - 3),                        // cut short
      valid.substr(0, valid.find("\"output_tokens\":5") + 17),  // cut after a number
      valid.substr(0, valid.size() - 1) + "{}",                 // more than one document
      R"({"type":"Assistant","message":{"id":"m","usage":{"output_tokens":1}}})",
      R"({"type":"assistant","message":{"id":7,"usage":{"output_tokens":1}}})",
      R"({"type":"assistant","message":{"id":"m","usage":[1,2,3,4,5]}, "x":1})",
      R"(["type","assistant","message","usage","id","m","................."])",
      assistantLine(Reply{.model = "<synthetic>", .output = 1}),
  };
  for (const auto& line : rejected) EXPECT_FALSE(ClaudeTranscript::parseTurn(line)) << line;
  // The synthetic reply is refused by parseTurn but not by parseUsageLine, so a caller of the
  // latter must drop it itself.
  EXPECT_TRUE(ClaudeTranscript::parseUsageLine(rejected.back()));  // read keeps it until the end
}

// The usage key is found wherever it falls in the line, and only where it stands whole.
TEST(TranscriptTurns, TheUsageKeyIsFoundAtEveryPlace) {
  const std::string line = R"({"type":"assistant","message":{"id":"m","usage":{"output_tokens":3}}})";
  const std::string keyLast = R"({"type":"assistant","message":{"id":"m","usage":{}}})";
  // Three near misses: the last letter in the other case, one letter short, and the letters split
  // between a key and its value.
  const std::string nearMiss = R"({"type":"assistant","message":{"id":"m","usagE":{},"usag":{},"u":"sage"}})";
  // Each round shifts the key by one byte. The padding is made of u, the key's own first letter,
  // so a search that gives up after a first match of that letter would miss the key.
  for (size_t pad = 0; pad < 40; ++pad) {
    const std::string padding(pad, 'u');
    const auto found = ClaudeTranscript::parseUsageLine(R"({"p":")" + padding + "\"," + line.substr(1));
    ASSERT_TRUE(found) << pad;
    EXPECT_EQ(found->usage.output, 3);
    EXPECT_TRUE(ClaudeTranscript::parseUsageLine(R"({"p":")" + padding + "\"," + keyLast.substr(1))) << pad;
    EXPECT_FALSE(ClaudeTranscript::parseUsageLine(R"({"p":")" + padding + "\"," + nearMiss.substr(1))) << pad;
  }
}

TEST(TranscriptTurns, WrongTypedCountersCountZeroAndBadTimesBecomeNow) {
  const std::string line =
      R"({"type":"assistant","timestamp":"2026-03-01T10:00:00Z","message":{"id":"m","usage":{"input_tokens":"9","output_tokens":2.5,"cache_read_input_tokens":4}}})";
  const auto before = std::chrono::system_clock::now();
  const auto turn = ClaudeTranscript::parseTurn(line);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->model, std::nullopt);
  // A counter of the wrong type counts 0 and is not converted: "9" does not become 9, nor 2.5
  // become 2. The good counter beside them is kept.
  EXPECT_EQ(turn->usage, (TokenUsage{0, 0, 0, 0, 4}));
  EXPECT_GE(turn->at, before);
}

TEST(TranscriptTurns, TimeParserNeedsFractionAndZone) {
  using namespace std::chrono;
  const auto base = sys_days(year(2026) / 3 / 1) + hours(10);
  EXPECT_EQ(ClaudeTranscript::parseTime("2026-03-01T10:00:00.250Z"), base + milliseconds(250));
  // 12:30 in a zone 2:30 ahead is 10:00 UTC, and a fraction of .5 is 500 ms, not 5.
  EXPECT_EQ(ClaudeTranscript::parseTime("2026-03-01T12:30:00.5+02:30"), base + milliseconds(500));
  // In order: no fraction, no zone, a day February lacks, a blank for the T, a zone without its
  // colon, nothing.
  for (const char* bad : {"2026-03-01T10:00:00Z", "2026-03-01T10:00:00.1", "2026-02-30T10:00:00.1Z",
                          "2026-03-01 10:00:00.1Z", "2026-03-01T10:00:00.1+0200", ""})
    EXPECT_FALSE(ClaudeTranscript::parseTime(bad)) << bad;
}

TEST(TranscriptRead, OneTurnPerMessageIdWithItsLastLine) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  writeText(file, assistantLine({.id = "a", .output = 10}) + userLine("hi") +
                      assistantLine({.id = "b", .output = 3}) + assistantLine({.id = "a", .output = 25}) +
                      assistantLine({.id = "s", .model = "<synthetic>", .output = 1}) +
                      assistantLine({.id = "n", .model = std::nullopt, .output = 2}));
  const auto result = ClaudeTranscript::read(file, 0);
  ASSERT_EQ(result.turns.size(), 3u);
  EXPECT_EQ(result.turns[0].messageId, "a");
  // 25 replaces 10 and is not added to it; the turn keeps its place before b, where its first line
  // stood.
  EXPECT_EQ(result.turns[0].usage.output, 25);
  EXPECT_EQ(result.turns[1].messageId, "b");
  EXPECT_EQ(result.turns[2].messageId, "n");  // a turn without a model stays
  EXPECT_EQ(result.offset, std::filesystem::file_size(file));

  const auto again = ClaudeTranscript::read(file, result.offset);
  EXPECT_TRUE(again.turns.empty());
  EXPECT_EQ(again.offset, result.offset);
}

// A long read is shared by several readers: a reply whose lines lie in different parts of the file
// is still one turn, in the place of its first line, with the counters and model of its last.
TEST(TranscriptRead, ALongReadIsTheSameAsAShortOne) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  const std::string filler = userLine(std::string(3000, 'x'));
  constexpr int replies = 12;
  std::string text;
  for (int i = 0; i < replies; ++i) text += assistantLine({.id = "r" + std::to_string(i), .output = i});
  const uint64_t spread = 3 * ClaudeTranscript::kLeastPerReader;
  // Round i pads the text up to (i + 1) / 12 of the spread before it adds its two lines; the last
  // line of r5, for one, comes about halfway. The first and last lines of a reply thus lie further
  // apart with each round.
  for (int i = 0; i < replies; ++i) {
    while (text.size() < spread * (i + 1) / replies) text += filler;
    // the last line of reply i, and a later reply that first appears here
    text +=
        assistantLine({.id = "r" + std::to_string(i), .model = "m" + std::to_string(i), .output = 100 + i});
    text += assistantLine({.id = "late" + std::to_string(i), .output = 7});
  }
  const std::string cut = R"({"type":"assistant","message":{"id":"cut")";
  writeText(file, text + cut);

  const auto result = ClaudeTranscript::read(file, 0);
  // 12 replies begun at the head plus 12 late ones, in order of first appearance: r0 to r11, then
  // late0 to late11.
  ASSERT_EQ(result.turns.size(), 2u * replies);
  for (int i = 0; i < replies; ++i) {
    const auto& turn = result.turns[i];
    EXPECT_EQ(turn.messageId, "r" + std::to_string(i));
    EXPECT_EQ(turn.usage.output, 100 + i);
    EXPECT_EQ(turn.model, "m" + std::to_string(i));
    EXPECT_EQ(result.turns[replies + i].messageId, "late" + std::to_string(i));
  }
  EXPECT_EQ(result.offset, text.size());  // the line still being written is read next time

  // From an offset inside the file: only what follows, the same way.
  const auto rest = ClaudeTranscript::read(file, text.size() / 2);
  // Half the size need not be the start of a line, so just the tail is compared.
  ASSERT_FALSE(rest.turns.empty());
  EXPECT_EQ(rest.turns.back().messageId, "late" + std::to_string(replies - 1));
  EXPECT_EQ(rest.offset, text.size());
}

TEST(TranscriptLines, LineStartsAndBoundedWalks) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  writeText(file, "abc\ndefg\nhi");
  struct Case {
    uint64_t position;
    std::optional<uint64_t> start;
  };
  // Lines start at 0, 4 and 9. A position that is a start answers itself, one inside a line the
  // next start; after 9 no newline follows, so 10 has none.
  for (const auto& c : std::vector<Case>{{0, 0}, {1, 4}, {4, 4}, {5, 9}, {9, 9}, {10, std::nullopt}})
    EXPECT_EQ(ClaudeTranscript::lineStartFrom(file, c.position), c.start) << c.position;

  std::vector<std::string> lines;
  const auto next = ClaudeTranscript::forEachLine(file, 0, 9, [&](std::string_view line) {
    lines.emplace_back(line);
    return true;
  });
  EXPECT_EQ(lines, (std::vector<std::string>{"abc", "defg"}));
  EXPECT_EQ(next, 9u);
}

TEST(TranscriptLastTurn, SkipsSyntheticAndUnfinishedLastLines) {
  TempFolder temp;
  const auto file = temp.path() / "t.jsonl";
  writeText(file, assistantLine({.id = "a"}) + assistantLine({.id = "b", .output = 7}) +
                      assistantLine({.id = "c", .model = "<synthetic>"}) +
                      R"({"type":"assistant","message":{"id")");
  const auto turn = ClaudeTranscript::lastTurn(file);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->messageId, "b");
  EXPECT_FALSE(ClaudeTranscript::lastTurn(temp.path() / "missing.jsonl"));
}

TEST(TranscriptLastTurn, WindowsGrowUpToSixteenMebibytes) {
  TempFolder temp;
  const std::string filler = userLine(std::string(1000, 'x'));
  auto padded = [&](size_t bytes) {
    std::string text;
    while (text.size() < bytes) text += filler;
    return text;
  };
  // the only reply in the first 40 KiB of a 300 KiB file: found by the second window
  const auto small = temp.path() / "small.jsonl";
  writeText(small, padded(20 * 1024) + assistantLine({.id = "early"}) + padded(280 * 1024));
  const auto turn = ClaudeTranscript::lastTurn(small);
  ASSERT_TRUE(turn);
  EXPECT_EQ(turn->messageId, "early");

  // a reply as the very first line of the file, reached by a window that covers the whole file
  const auto first = temp.path() / "first.jsonl";
  writeText(first, assistantLine({.id = "top"}) + padded(300 * 1024));
  // No newline comes before the first line, so a window that opens at 0 must not skip up to the
  // next one.
  ASSERT_TRUE(ClaudeTranscript::lastTurn(first));

  // beyond the last 16 MiB a reply is not sought
  const auto large = temp.path() / "large.jsonl";
  writeText(large, assistantLine({.id = "lost"}) + padded(20 * 1024 * 1024));
  EXPECT_FALSE(ClaudeTranscript::lastTurn(large));
}

TEST(TranscriptFile, FoundInAnyProjectFolderOfTheConfiguredRoot) {
  TempFolder temp;
  const auto claude = temp.path() / "claude config";
  writeText(claude / "projects" / "-work-a" / "other.jsonl", "");
  writeText(claude / "projects" / "-work-b" / "conv-1.2_x.jsonl", assistantLine({}));
  // HOME is set as well, to another place: CLAUDE_CONFIG_DIR wins over it.
  const foundation::Environment configured{{"CLAUDE_CONFIG_DIR", claude.string()}, {"HOME", "/nowhere"}};
  EXPECT_EQ(ClaudeTranscript::projectsDir(configured), claude / "projects");
  EXPECT_EQ(ClaudeTranscript::file(configured, "conv-1.2_x"),
            claude / "projects" / "-work-b" / "conv-1.2_x.jsonl");
  EXPECT_FALSE(ClaudeTranscript::file(configured, "nothing"));
  EXPECT_EQ(ClaudeTranscript::projectsDir({{"HOME", temp.path().string()}}),
            temp.path() / ".claude" / "projects");
  // Set but empty, as the agent takes it: a relative folder, never the home's.
  EXPECT_EQ(ClaudeTranscript::projectsDir({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", temp.path().string()}}),
            std::filesystem::path("projects"));
}

TEST(TranscriptFile, IdsThatAreNotPlainNamesAreRefused) {
  TempFolder temp;
  const foundation::Environment environment{{"CLAUDE_CONFIG_DIR", temp.path().string()}};
  writeText(temp.path() / "projects" / "p" / "x.jsonl", "");
  // This file lies just where ../../secret leads from projects/p, so the refusal must come from
  // the id itself, not from a missing file.
  writeText(temp.path() / "secret.jsonl", "");
  for (const std::string& id :
       std::vector<std::string>{"../../secret", "", ".hidden", "-dash", "a/b", "a b", std::string(129, 'a')})
    EXPECT_FALSE(ClaudeTranscript::file(environment, id)) << id;
  EXPECT_TRUE(ClaudeTranscript::isConversationId(std::string(128, 'a')));
  EXPECT_TRUE(ClaudeTranscript::file(environment, "x"));
}

}  // namespace
}  // namespace zunta::usage
