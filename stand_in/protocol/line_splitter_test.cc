/*
 * Feeds the splitter lists of chunks and compares the lines and overlong reports gathered in a
 * Split. One table covers cuts across chunks at the default limit, and a second test uses a limit
 * of four bytes.
 */
#include "stand_in/protocol/line_splitter.h"

#include <string>
#include <string_view>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace stand_in {
namespace {

using ::testing::ElementsAre;

struct Split {
  std::vector<std::string> lines;
  int overlong = 0;
};

void FeedAll(LineSplitter& splitter, const std::vector<std::string>& chunks,
             Split* out) {
  for (const std::string& chunk : chunks) {
    splitter.Feed(
        chunk, [out](std::string_view line) { out->lines.emplace_back(line); },
        [out] { ++out->overlong; });
  }
}

TEST(LineSplitterTest, CutsAtNewlinesAcrossChunks) {
  const struct {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;
  } kCases[] = {
      {"one chunk", {"a\nbc\n\nd"}, {"a", "bc", ""}},
      {"split line", {"ab", "c", "\nd\n"}, {"abc", "d"}},
      {"newline alone", {"ab", "\n", "\n"}, {"ab", ""}},
      {"no newline", {"abc"}, {}},
      {"nothing", {""}, {}},
  };
  for (const auto& test : kCases) {
    SCOPED_TRACE(test.name);
    LineSplitter splitter;
    Split split;
    FeedAll(splitter, test.chunks, &split);
    EXPECT_EQ(split.lines, test.lines);
    EXPECT_EQ(split.overlong, 0);
  }
}

TEST(LineSplitterTest, DropsAnOverlongLineAndGoesOn) {
  LineSplitter splitter(4);
  Split split;
  // "abcd" just fits. "ab" plus "cde" makes 5 and is reported once; "fgh" and "ij" are dropped
  // with it. "12345" is the second report.
  FeedAll(splitter, {"abcd\nab", "cde", "fgh", "ij\nxy\n12345\nok\n"}, &split);
  EXPECT_THAT(split.lines, ElementsAre("abcd", "xy", "ok"));
  EXPECT_EQ(split.overlong, 2);
}

}  // namespace
}  // namespace stand_in
