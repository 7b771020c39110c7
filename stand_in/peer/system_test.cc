#include "stand_in/peer/system.h"

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace stand_in {
namespace {

TEST(SystemTest, TodayIsAYearMonthDayText) {
  EXPECT_TRUE(
      std::regex_match(TodayUtc(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
      << TodayUtc();
}

// A Windows program runs under Wine on Linux, as it is on Windows; the
// paths it is given are the ones it sees.
TEST(SystemTest, RunsWindowsProgramsWithTheirArguments) {
  std::vector<std::string> command;
  std::string error;
#ifdef _WIN32
  ASSERT_TRUE(WindowsProgramCommand("C:/bundle/velmo.exe", {"--a", ""},
                                    &command, &error))
      << error;
  EXPECT_EQ(command,
            (std::vector<std::string>{"C:/bundle/velmo.exe", "--a", ""}));
  EXPECT_EQ(WindowsPathOf("C:\\bundle\\velmo.exe"), "C:\\bundle\\velmo.exe");
#else
  // tools/setup.sh installs Wine.
  ASSERT_TRUE(
      WindowsProgramCommand("/bundle/velmo.exe", {"--a", ""}, &command, &error))
      << error;
  ASSERT_EQ(command.size(), 4u);
  EXPECT_NE(command[0].find("wine64"), std::string::npos) << command[0];
  EXPECT_EQ(command[1], "/bundle/velmo.exe");
  EXPECT_EQ(command[2], "--a");
  EXPECT_EQ(command[3], "");
  EXPECT_EQ(WindowsPathOf("/work/bundle/velmo.exe"),
            "Z:\\work\\bundle\\velmo.exe");
#endif
}

}  // namespace
}  // namespace stand_in
