/*
 * Checks a reader that adds up, from a compressor's JSONL log, the requests counted and their
 * tokens before and after compression. It keeps its totals and byte offset between calls to
 * update(), so a call reads what was added since the last and answers the totals so far. A file
 * shorter than the offset resets both.
 */
#include "usage/compressor_savings.h"

#include <gtest/gtest.h>

#include "usage_fixture.h"

namespace zunta::usage {
namespace {

using testing::appendText;
using testing::TempFolder;
using testing::writeText;

// The numbers come as text so that a test can write 10.9 or other forms unchanged.
std::string line(const std::string& before, const std::string& after) {
  return R"({"model":"x","input_tokens_original":)" + before + R"(,"input_tokens_optimized":)" + after +
         "}\n";
}

class Savings : public ::testing::Test {
 protected:
  // Declared in order of use: the file's path is built from temp, and the reader from file.
  TempFolder temp;
  std::filesystem::path file = temp.path() / "run" / "s1.compressor.jsonl";
  CompressorSavingsReader reader{file, "input_tokens_original", "input_tokens_optimized"};
};

TEST_F(Savings, CountsRequestsWithInputBeforeCompression) {
  writeText(file, line("1000", "600") + line("0", "0"));
  const auto totals = reader.update();
  // The request with 0 tokens before compression is not counted, hence 1; the saving is 400 of
  // 1000.
  EXPECT_EQ(totals, (CompressorSavings{1, 1000, 600}));
  EXPECT_EQ(totals.saved(), 400);
  EXPECT_DOUBLE_EQ(totals.fraction(), 0.4);
  EXPECT_EQ(reader.offset, std::filesystem::file_size(file));
}

TEST_F(Savings, SkipsLinesWithoutBothNumbers) {
  writeText(file, R"({"input_tokens_original":500})"
                  "\n"
                  R"({"input_tokens_original":500,"input_tokens_optimized":"9"})"
                  "\nnot json\n[1,2]\n\n" +
                      line("10.9", "3.7") + line("100", "250"));
  // Two lines count: 10 + 100 before, 3 + 250 after. A number given as a string skips the line.
  const auto totals = reader.update();
  EXPECT_EQ(totals, (CompressorSavings{2, 110, 253}));  // fractions cut toward zero
  EXPECT_EQ(totals.saved(), 0);                         // more after than before saves nothing
  EXPECT_EQ(totals.fraction(), 0);
  EXPECT_EQ(CompressorSavings{}.fraction(), 0);
}

TEST_F(Savings, AnIncompleteLastLineWaitsForItsEnd) {
  EXPECT_EQ(reader.update(), CompressorSavings{});  // no file yet
  writeText(file, line("100", "50") + R"({"input_tokens_original":200,)");
  EXPECT_EQ(reader.update(), (CompressorSavings{1, 100, 50}));
  const auto counted = reader.offset;
  // The offset stays at the end of the last whole line, so the half line is read again from its
  // start once complete.
  EXPECT_EQ(counted, line("100", "50").size());
  EXPECT_EQ(reader.update(), (CompressorSavings{1, 100, 50}));  // nothing new
  appendText(file, R"("input_tokens_optimized":20})"
                   "\n");
  EXPECT_EQ(reader.update(), (CompressorSavings{2, 300, 70}));
  EXPECT_EQ(reader.offset, std::filesystem::file_size(file));
}

TEST_F(Savings, AShorterFileIsCountedAgainFromItsStart) {
  writeText(file, line("100", "50") + line("100", "50"));
  reader.update();
  writeText(file, line("7", "1"));
  // The old totals of 200 and 100 are dropped, not added to.
  EXPECT_EQ(reader.update(), (CompressorSavings{1, 7, 1}));
  writeText(file, "");
  EXPECT_EQ(reader.update(), CompressorSavings{});
  EXPECT_EQ(reader.offset, 0u);
}

TEST(SavingsReader, OnlyForACompressorThatNamesBothKeys) {
  foundation::ZuntaPaths paths{"/cfg", "/state"};
  config::CompressorDefinition compressor{.id = "c", .statsBefore = "in", .statsAfter = "out"};
  const auto reader = CompressorSavingsReader::forSession(compressor, "abc", paths);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->file, std::filesystem::path("/state/run/abc.compressor.jsonl"));
  EXPECT_EQ(reader->beforeKey, "in");
  EXPECT_EQ(reader->afterKey, "out");
  EXPECT_EQ(reader->offset, 0u);
  compressor.statsAfter.reset();
  EXPECT_FALSE(CompressorSavingsReader::forSession(compressor, "abc", paths));
  compressor.statsAfter = "out";
  compressor.statsBefore.reset();
  EXPECT_FALSE(CompressorSavingsReader::forSession(compressor, "abc", paths));
}

}  // namespace
}  // namespace zunta::usage
