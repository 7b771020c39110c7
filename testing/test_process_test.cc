/*
 * Runs the program kChild through TestProcess and checks its exit code, its output files, the time
 * limit and a failed start. Each test keeps its output in a TempFolder declared before the child,
 * so the child object is destroyed first.
 */
#include "testing/test_process.h"

#include <chrono>

#include "gtest/gtest.h"
#include "testing/temp_folder.h"

namespace test {
namespace {

constexpr std::chrono::seconds kLimit(60);

const std::filesystem::path kChild = VELMO_TEST_CHILD;
#ifdef _WIN32
// Windows takes the arguments as one command line text, other platforms as a list.
const ProcessArguments kPrintAndExit = L"print out err 3";
const ProcessArguments kWaitLong = L"sleep 60";
#else
const ProcessArguments kPrintAndExit = {"print", "out", "err", "3"};
const ProcessArguments kWaitLong = {"sleep", "60"};
#endif

TEST(TestProcessTest, GivesTheExitCodeAndBothStreams) {
  TempFolder folder;
  TestProcess child(kChild, kPrintAndExit, folder.path(),
                    folder.path() / "out.txt", folder.path() / "err.txt");
  ASSERT_TRUE(child.started());
  EXPECT_EQ(child.Wait(kLimit), ExitCode{3});
#ifdef _WIN32
  EXPECT_EQ(child.Stdout(), "out\r\n");
  EXPECT_EQ(child.Stderr(), "err\r\n");
#else
  EXPECT_EQ(child.Stdout(), "out\n");
  EXPECT_EQ(child.Stderr(), "err\n");
#endif
}

TEST(TestProcessTest, WaitEndsAtTheLimitAndTheProgramEndsWithTheObject) {
  TempFolder folder;
  const auto start = std::chrono::steady_clock::now();
  {
    // Equal paths make both streams share one file. The inner block ends the child's life before
    // the time is checked.
    TestProcess child(kChild, kWaitLong, {}, folder.path() / "out.txt",
                      folder.path() / "out.txt");
    ASSERT_TRUE(child.started());
    EXPECT_EQ(child.Wait(std::chrono::milliseconds(200)), std::nullopt);
  }
  // The child is told to sleep for 60 seconds, as long as kLimit, so a destructor that waited for
  // its normal end would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kLimit);
}

TEST(TestProcessTest, AMissingProgramDoesNotStart) {
  TempFolder folder;
  TestProcess child(folder.path() / "missing", {}, {},
                    folder.path() / "out.txt", folder.path() / "out.txt");
  EXPECT_FALSE(child.started());
  EXPECT_EQ(child.Wait(std::chrono::milliseconds(10)), std::nullopt);
}

}  // namespace
}  // namespace test
