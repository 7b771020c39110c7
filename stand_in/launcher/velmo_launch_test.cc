// velmo-launch.exe as a process, started on argument_probe.exe (both built
// beside this test): the probe reports the arguments it received through the
// standard output it inherited, and exits with the code it finds in the
// environment it inherited.

#include <windows.h>

#include <cctype>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/module.h"
#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/temp_folder.h"
#include "testing/test_process.h"
#include "testing/wait_until.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr auto kTimeLimit = std::chrono::seconds(60);

std::filesystem::path TestDirectory() { return base::ExecutableDirectory(); }

std::vector<unsigned> Units(const std::wstring& text) {
  return std::vector<unsigned>(text.begin(), text.end());
}

// A fresh folder of this test under the temporary directory.
class TempFolder : public test::TempFolder {
 public:
  TempFolder() : test::TempFolder("velmo-launch-") {}
};

// Sets an environment variable of this process (inherited by what it
// starts) and restores the previous state when destroyed.
class ScopedEnvironmentVariable {
 public:
  ScopedEnvironmentVariable(const wchar_t* name, const std::wstring& value)
      : name_(name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size != 0) {
      std::wstring old(size, L'\0');
      old.resize(GetEnvironmentVariableW(name, old.data(), size));
      old_ = old;
    }
    SetEnvironmentVariableW(name, value.c_str());
  }
  ~ScopedEnvironmentVariable() {
    SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr);
  }
  ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
  ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) =
      delete;

 private:
  const wchar_t* const name_;
  std::optional<std::wstring> old_;
};

// velmo-launch.exe started with `arguments`; its standard output and error
// go to files in `folder`. Killed at destruction if it still runs.
class Launcher : public test::TestProcess {
 public:
  Launcher(const std::vector<std::wstring>& arguments,
           const std::filesystem::path& folder)
      : TestProcess(Options(arguments), folder / L"stdout.txt",
                    folder / L"stderr.txt") {}

  HANDLE handle() { return process().handle(); }
  std::optional<int64_t> Wait() { return TestProcess::Wait(kTimeLimit); }

 private:
  static base::ProcessOptions Options(
      const std::vector<std::wstring>& arguments) {
    base::ProcessOptions options;
    options.program = TestDirectory() / L"velmo-launch.exe";
    options.utf16_arguments = arguments;
    return options;
  }
};

// What the probe reported: its process id and its CommandLineToArgvW list;
// none while the report is incomplete or malformed.
struct ProbeReport {
  DWORD pid = 0;
  std::vector<std::vector<unsigned>> arguments;
};

// The value of `digits` in `base`, or none when it is empty or holds another
// character.
std::optional<unsigned long> ParseNumber(const std::string& digits, int base) {
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  size_t used = 0;
  unsigned long value = 0;
  try {
    value = std::stoul(digits, &used, base);
  } catch (const std::logic_error&) {
    return std::nullopt;
  }
  if (used != digits.size() ||
      !std::isxdigit(static_cast<unsigned char>(digits[0]))) {
    return std::nullopt;
  }
  return value;
}

std::optional<ProbeReport> ParseReport(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  ProbeReport report;
  if (!std::getline(in, line) || line.rfind("pid ", 0) != 0) {
    return std::nullopt;
  }
  const std::optional<unsigned long> pid = ParseNumber(line.substr(4), 10);
  if (!std::getline(in, line) || line.rfind("argc ", 0) != 0 || !pid) {
    return std::nullopt;
  }
  const std::optional<unsigned long> count = ParseNumber(line.substr(5), 10);
  if (!count) return std::nullopt;
  report.pid = static_cast<DWORD>(*pid);
  // Every element line is complete once its "\n" arrived.
  while (report.arguments.size() < *count && std::getline(in, line)) {
    if (in.eof() || line.size() % 4 != 0) return std::nullopt;
    std::vector<unsigned> units;
    for (size_t i = 0; i < line.size(); i += 4) {
      const std::optional<unsigned long> unit =
          ParseNumber(line.substr(i, 4), 16);
      if (!unit) return std::nullopt;
      units.push_back(static_cast<unsigned>(*unit));
    }
    report.arguments.push_back(units);
  }
  if (report.arguments.size() != *count) return std::nullopt;
  return report;
}

// `text` escaped for the launcher: every backslash doubled (a path such as
// C:\users\... would otherwise hold the bad escape "\us").
std::wstring Escaped(const std::wstring& text) {
  std::wstring escaped;
  for (const wchar_t unit : text) {
    escaped += unit;
    if (unit == L'\\') escaped += unit;
  }
  return escaped;
}

// A copy of the probe in a folder whose name needs quoting and is not ASCII.
class ProbeCopy {
 public:
  ProbeCopy()
      : path_(folder_.path() / L"probe \u00fc dir" / L"argument probe.exe") {
    std::filesystem::create_directories(path_.parent_path());
    std::filesystem::copy_file(TestDirectory() / L"argument_probe.exe", path_);
  }
  const std::filesystem::path& path() const { return path_; }
  // The path as the launcher's first argument.
  std::wstring given() const { return Escaped(path_.wstring()); }

 private:
  TempFolder folder_;
  const std::filesystem::path path_;
};

TEST(VelmoLaunchTest, PassesEveryArgumentExactlyAndTheExitCode) {
  // What the launcher is given, then what the program must receive.
  struct Argument {
    std::wstring given;
    std::wstring received;
  };
  const Argument arguments[] = {
      {L"", L""},
      {L"two words", L"two words"},
      {L"say \"hi\"", L"say \"hi\""},
      {L"trailing\\", L"trailing\\"},
      {L"\\\\\\\\server\\\\share\\\\", L"\\\\server\\share\\"},
      {L"", L""},
      {L"\u00fc\u20ac\U0001F600", L"\u00fc\u20ac\U0001F600"},
      {L"\\ud800", std::wstring(1, wchar_t{0xD800})},
      {L"\\u00fcx\\\\u0041", L"\u00fcx\\u0041"},
      {L"--peer=127.0.0.1:4000", L"--peer=127.0.0.1:4000"},
  };
  const ProbeCopy probe;
  TempFolder folder;
  std::vector<std::wstring> given = {probe.given()};
  std::vector<std::vector<unsigned>> expected = {Units(probe.path().wstring())};
  for (const Argument& argument : arguments) {
    given.push_back(argument.given);
    expected.push_back(Units(argument.received));
  }
  const ScopedEnvironmentVariable exit_code(L"VELMO_PROBE_EXIT_CODE", L"42");

  Launcher launcher(given, folder.path());
  ASSERT_TRUE(launcher.started()) << launcher.start_error();
  const std::optional<int64_t> code = launcher.Wait();
  ASSERT_TRUE(code.has_value()) << "velmo-launch did not end";
  EXPECT_EQ(*code, 42);
  const std::optional<ProbeReport> report = ParseReport(launcher.Stdout());
  ASSERT_TRUE(report.has_value()) << launcher.Stdout();
  EXPECT_THAT(report->arguments, ElementsAreArray(expected));
  EXPECT_EQ(launcher.Stderr(), "");
}

TEST(VelmoLaunchTest, ExitsWithTheProgramsExitCode) {
  const ProbeCopy probe;
  for (const wchar_t* code : {L"0", L"1", L"2", L"255", L"3221225477"}) {
    SCOPED_TRACE(testing::Message()
                 << "exit code " << std::wcstoul(code, nullptr, 10));
    TempFolder folder;
    const ScopedEnvironmentVariable exit_code(L"VELMO_PROBE_EXIT_CODE", code);
    Launcher launcher({probe.given()}, folder.path());
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    const std::optional<int64_t> result = launcher.Wait();
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(*result, std::wcstoll(code, nullptr, 10));
    // The probe ran: no arguments after its name.
    const std::optional<ProbeReport> report = ParseReport(launcher.Stdout());
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->arguments.size(), 1u);
  }
}

TEST(VelmoLaunchTest, BadUsageOrAFailedStartPrintsOneLineAndExitsWithTwo) {
  const ProbeCopy probe;
  const std::wstring program = probe.given();
  struct Case {
    const char* name;
    std::vector<std::wstring> arguments;
    const char* message;
  };
  const Case cases[] = {
      {"no program", {}, "usage: velmo-launch PROGRAM [ARG...]"},
      {"short escape", {program, L"ok", L"\\u12"}, "argument 3: bad escape"},
      {"escape at the end", {program, L"x\\u"}, "argument 2: bad escape"},
      {"escape in the program", {L"\\u12.exe"}, "argument 1: bad escape"},
      {"unit 0", {program, L"\\u0000"}, "argument 2: bad escape"},
      {"empty program", {L""}, "program name is empty"},
      {"quote in the program", {L"a\"b.exe"}, "holds a double quote"},
      {"missing program",
       {Escaped((probe.path().parent_path() / L"missing.exe").wstring())},
       "cannot start "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    Launcher launcher(c.arguments, folder.path());
    ASSERT_TRUE(launcher.started()) << launcher.start_error();
    const std::optional<int64_t> code = launcher.Wait();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 2);
    const std::string error = launcher.Stderr();
    EXPECT_THAT(error, StartsWith("velmo-launch: "));
    EXPECT_THAT(error, HasSubstr(c.message));
    EXPECT_EQ(error.find('\n'), error.size() - 1) << error;
    // The probe never ran.
    EXPECT_EQ(launcher.Stdout(), "");
  }
}

TEST(VelmoLaunchTest, TheProgramEndsWhenTheLauncherIsKilled) {
  const ProbeCopy probe;
  TempFolder folder;
  const ScopedEnvironmentVariable wait(L"VELMO_PROBE_WAIT", L"1");
  Launcher launcher({probe.given(), L"waiting"}, folder.path());
  ASSERT_TRUE(launcher.started()) << launcher.start_error();

  // The probe's report carries its process id.
  std::optional<ProbeReport> report;
  ASSERT_TRUE(test::WaitUntil(
      [&] { return (report = ParseReport(launcher.Stdout())).has_value(); },
      kTimeLimit))
      << "the probe did not report";
  const base::UniqueKernelHandle child(
      OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, report->pid));
  ASSERT_TRUE(child);
  // Ends the probe should the launcher fail to.
  struct Ender {
    HANDLE process;
    ~Ender() { TerminateProcess(process, 99); }
  } ender{child.get()};

  EXPECT_EQ(WaitForSingleObject(child.get(), 0),
            static_cast<DWORD>(WAIT_TIMEOUT));
  ASSERT_TRUE(TerminateProcess(launcher.handle(), 1));
  EXPECT_EQ(WaitForSingleObject(child.get(), 10000),
            static_cast<DWORD>(WAIT_OBJECT_0))
      << "the program outlived the launcher";
}

}  // namespace
