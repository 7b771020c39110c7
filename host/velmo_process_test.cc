// velmo.exe as a process, started from the bundle: it opens its window, runs
// until the window is closed and exits with 0; without the data folder it
// fails its start and exits with 1.

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace {

using ::testing::EndsWith;

constexpr auto kTimeLimit = std::chrono::seconds(60);
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";

struct HandleCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ScopedHandle =
    std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

// The window's placement in physical pixels: logical pixels times dpi / 96,
// truncated.
int Physical(int logical_pixels, UINT dpi) {
  return static_cast<int>(logical_pixels * (dpi / 96.0));
}

std::wstring TestDirectory() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring directory(path);
  return directory.substr(0, directory.find_last_of(L"\\/"));
}

std::wstring BundleDirectory() {
  return TestDirectory() + L"\\" + VELMO_BUNDLE_FROM_TEST;
}

// A fresh folder under the temporary directory, removed with its files.
class TempFolder {
 public:
  TempFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    path_ = std::wstring(base) + L"velmo-host-" +
            std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempFolder() {
    for (const std::wstring& file : files_) DeleteFileW(file.c_str());
    RemoveDirectoryW(path_.c_str());
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring Add(const std::wstring& name) {
    files_.push_back(path_ + L"\\" + name);
    return files_.back();
  }

 private:
  std::wstring path_;
  std::vector<std::wstring> files_;
};

// A started process whose standard error goes to a file.
class Process {
 public:
  Process(const std::wstring& executable, const std::wstring& working_directory,
          const std::wstring& stderr_path)
      : stderr_path_(stderr_path) {
    SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
    ScopedHandle stderr_file(CreateFileW(
        stderr_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
        &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = stderr_file.get();
    startup.hStdError = stderr_file.get();
    std::wstring command_line = L"\"" + executable + L"\"";
    PROCESS_INFORMATION information = {};
    if (CreateProcessW(executable.c_str(), command_line.data(), nullptr,
                       nullptr, TRUE, 0, nullptr, working_directory.c_str(),
                       &startup, &information)) {
      process_.reset(information.hProcess);
      id_ = information.dwProcessId;
      CloseHandle(information.hThread);
    }
  }
  ~Process() {
    if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_TIMEOUT) {
      TerminateProcess(process_.get(), 99);
      WaitForSingleObject(process_.get(), 10000);
    }
  }
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool started() const { return static_cast<bool>(process_); }
  DWORD id() const { return id_; }

  // The exit code, or none when the process has not ended within the limit.
  std::optional<DWORD> Wait() {
    if (WaitForSingleObject(
            process_.get(),
            static_cast<DWORD>(
                std::chrono::milliseconds(kTimeLimit).count())) !=
        WAIT_OBJECT_0) {
      return std::nullopt;
    }
    DWORD code = 0;
    GetExitCodeProcess(process_.get(), &code);
    return code;
  }

  std::string Stderr() const {
    std::ifstream in(std::filesystem::path(stderr_path_), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in),
                       std::istreambuf_iterator<char>());
  }

 private:
  std::wstring stderr_path_;
  ScopedHandle process_;
  DWORD id_ = 0;
};

// The process's top-level host window, once visible; none at the time limit.
HWND WaitForVisibleWindow(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found;
  };
  const auto deadline = std::chrono::steady_clock::now() + kTimeLimit;
  while (std::chrono::steady_clock::now() < deadline) {
    Search search = {process_id, nullptr};
    EnumWindows(
        [](HWND window, LPARAM context) -> BOOL {
          auto* search = reinterpret_cast<Search*>(context);
          DWORD owner = 0;
          GetWindowThreadProcessId(window, &owner);
          wchar_t class_name[64] = {};
          GetClassNameW(window, class_name, 64);
          if (owner == search->process_id &&
              std::wstring(class_name) == kClassName &&
              IsWindowVisible(window)) {
            search->found = window;
            return FALSE;
          }
          return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    // Another process's window: poll until it appears.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return nullptr;
}

TEST(VelmoProcessTest, RunsUntilItsWindowIsClosedAndExitsWithZero) {
  TempFolder folder;
  Process velmo(BundleDirectory() + L"\\velmo.exe", folder.path(),
                folder.Add(L"stderr.txt"));
  ASSERT_TRUE(velmo.started());

  HWND window = WaitForVisibleWindow(velmo.id());
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Velmo");

  // Placed at (10, 10) with 1280 x 720 logical pixels.
  HDC screen = GetDC(nullptr);
  const UINT dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
  ReleaseDC(nullptr, screen);
  RECT rect = {};
  GetWindowRect(window, &rect);
  EXPECT_EQ(rect.left, Physical(10, dpi));
  EXPECT_EQ(rect.top, Physical(10, dpi));
  EXPECT_EQ(rect.right - rect.left, Physical(1280, dpi));
  EXPECT_EQ(rect.bottom - rect.top, Physical(720, dpi));

  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  const std::optional<DWORD> exit_code = velmo.Wait();
  ASSERT_TRUE(exit_code.has_value()) << "velmo.exe did not end";
  EXPECT_EQ(*exit_code, 0u);
  EXPECT_EQ(velmo.Stderr(), "");
}

TEST(VelmoProcessTest, WithoutDataExitsWithOneAfterTheLine) {
  // The executable and its libraries, without the data folder.
  TempFolder folder;
  const std::wstring bundle = BundleDirectory();
  WIN32_FIND_DATAW found = {};
  HANDLE search = FindFirstFileW((bundle + L"\\*.*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  int copied = 0;
  do {
    const std::wstring name = found.cFileName;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    ASSERT_TRUE(CopyFileW((bundle + L"\\" + name).c_str(),
                          folder.Add(name).c_str(), FALSE));
    ++copied;
  } while (FindNextFileW(search, &found));
  FindClose(search);
  // velmo.exe, the engine and 26 plugin libraries.
  ASSERT_EQ(copied, 28);

  Process velmo(folder.path() + L"\\velmo.exe", folder.path(),
                folder.Add(L"stderr.txt"));
  ASSERT_TRUE(velmo.started());
  const std::optional<DWORD> exit_code = velmo.Wait();
  ASSERT_TRUE(exit_code.has_value()) << "velmo.exe did not end";
  EXPECT_EQ(*exit_code, 1u);
  // The standard error stream is in text mode: lines end with CR LF.
  EXPECT_THAT(velmo.Stderr(),
              EndsWith("Failed to create view controller.\r\n"));
}

}  // namespace
