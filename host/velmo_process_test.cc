// velmo.exe as a process, started from the bundle or a copy of it: it opens
// its window at the DPI-scaled place with the engine's view filling the
// client area, keeps the view filling it when resized, follows the user's app
// theme in its title bar, runs until the window is closed and exits with 0;
// without the data folder it fails its start and exits with 1.
//
// The DPI and theme tests change the current user's registry values (through
// the wineserver this test shares with velmo.exe) and restore them at the
// end. The theme test records the host's window attribute calls with the
// stand-in dwmapi.dll placed beside a copy of the bundle.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/dpi_awareness.h"
#include "base/module.h"
#include "base/process.h"
#include "base/utf16.h"
#include "base/win32_handles.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/temp_folder.h"
#include "testing/test_process.h"
#include "testing/wait_until.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::EndsWith;

constexpr auto kTimeLimit = std::chrono::seconds(60);
constexpr wchar_t kClassName[] = L"FLUTTER_RUNNER_WIN32_WINDOW";
constexpr wchar_t kThemeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kThemeValue[] = L"AppsUseLightTheme";
// Where Wine's user32 reads the system DPI when a process starts.
constexpr wchar_t kDpiKey[] = L"Control Panel\\Desktop";
constexpr wchar_t kDpiValue[] = L"LogPixels";
// Wine's DLL load order for velmo.exe alone.
constexpr wchar_t kVelmoDllOverridesKey[] =
    L"Software\\Wine\\AppDefaults\\velmo.exe\\DllOverrides";

// The registry and loader behaviour these tests rely on (a new process reads
// LogPixels afresh; a dwmapi.dll beside the executable replaces the system's)
// is Wine's: Windows keeps the DPI until the next sign-in and loads dwmapi
// from the system folder only.
bool RunningUnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::filesystem::path TestDirectory() { return base::ExecutableDirectory(); }

std::filesystem::path BundleDirectory() {
  return TestDirectory() / VELMO_BUNDLE_FROM_TEST;
}

std::filesystem::path DwmRecorder() {
  return TestDirectory() / VELMO_DWM_RECORDER_FROM_TEST;
}

// A fresh folder of this test under the temporary directory.
class TempFolder : public test::TempFolder {
 public:
  TempFolder() : test::TempFolder("velmo-host-") {}
};

// Copies the bundle's files (velmo.exe and its libraries) into `folder`, and
// its data folder too when `with_data`. Returns the number of files copied
// beside the executable.
int CopyBundle(const std::filesystem::path& folder, bool with_data) {
  int copied = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(BundleDirectory())) {
    if (entry.is_directory()) {
      if (with_data) {
        std::filesystem::copy(entry.path(), folder / entry.path().filename(),
                              std::filesystem::copy_options::recursive);
      }
      continue;
    }
    std::filesystem::copy_file(entry.path(), folder / entry.path().filename());
    ++copied;
  }
  return copied;
}

// This process's environment with `overrides` set (names compared without
// case, as Windows does), as "NAME=value" entries in UTF-8.
std::vector<std::string> EnvironmentWith(
    const std::vector<std::pair<std::wstring, std::wstring>>& overrides) {
  const auto same_name = [](const std::wstring& entry,
                            const std::wstring& name) {
    return entry.size() > name.size() && entry[name.size()] == L'=' &&
           CompareStringOrdinal(entry.c_str(), static_cast<int>(name.size()),
                                name.c_str(), static_cast<int>(name.size()),
                                TRUE) == CSTR_EQUAL;
  };
  std::vector<std::wstring> entries;
  const base::UniqueHandle<wchar_t*, FreeEnvironmentStringsW> strings(
      GetEnvironmentStringsW());
  for (const wchar_t* entry = strings.get(); entry != nullptr && *entry != 0;
       entry += wcslen(entry) + 1) {
    entries.emplace_back(entry);
  }
  for (const auto& [name, value] : overrides) {
    bool replaced = false;
    for (std::wstring& entry : entries) {
      if (same_name(entry, name)) {
        entry = name + L"=" + value;
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(name + L"=" + value);
  }
  std::vector<std::string> environment;
  for (const std::wstring& entry : entries) {
    environment.push_back(base::WideToUtf8(entry));
  }
  return environment;
}

// velmo.exe started without arguments; its standard output and error go to
// one file. It gets `environment` (from EnvironmentWith) when given, else
// this process's environment.
class Process : public test::TestProcess {
 public:
  Process(const std::filesystem::path& executable,
          const std::filesystem::path& working_directory,
          const std::filesystem::path& stderr_path,
          std::optional<std::vector<std::string>> environment = std::nullopt)
      : TestProcess(
            Options(executable, working_directory, std::move(environment)),
            stderr_path, stderr_path) {}

  DWORD id() { return static_cast<DWORD>(process().id()); }
  std::optional<int64_t> Wait() { return TestProcess::Wait(kTimeLimit); }

 private:
  static base::ProcessOptions Options(
      const std::filesystem::path& executable,
      const std::filesystem::path& working_directory,
      std::optional<std::vector<std::string>> environment) {
    base::ProcessOptions options;
    options.program = executable;
    options.working_directory = working_directory;
    options.environment = std::move(environment);
    return options;
  }
};

// The process's top-level host window, once visible; none at the time limit.
HWND WaitForVisibleWindow(DWORD process_id) {
  struct Search {
    DWORD process_id;
    HWND found;
  };
  Search search = {process_id, nullptr};
  test::WaitUntil(
      [&search] {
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
        return search.found != nullptr;
      },
      kTimeLimit);
  return search.found;
}

// The windows whose parent is `window` (not their descendants).
std::vector<HWND> ChildWindows(HWND window) {
  struct Search {
    HWND parent;
    std::vector<HWND> children;
  };
  Search search = {window, {}};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM context) -> BOOL {
        auto* search = reinterpret_cast<Search*>(context);
        if (GetAncestor(child, GA_PARENT) == search->parent) {
          search->children.push_back(child);
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.children;
}

// A rectangle as [left, top, width, height], for readable comparisons.
std::vector<LONG> Placement(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

std::vector<LONG> ClientArea(HWND window) {
  RECT client = {};
  GetClientRect(window, &client);
  return Placement(client);
}

// The child's rectangle in its parent's client coordinates.
std::vector<LONG> PlacementInParent(HWND child) {
  RECT rect = {};
  GetWindowRect(child, &rect);
  MapWindowPoints(nullptr, GetAncestor(child, GA_PARENT),
                  reinterpret_cast<POINT*>(&rect), 2);
  return Placement(rect);
}

// Posts WM_CLOSE and expects the process to end with 0 and nothing on its
// standard error stream.
void CloseAndExpectCleanExit(Process& velmo, HWND window) {
  ASSERT_TRUE(PostMessageW(window, WM_CLOSE, 0, 0));
  const std::optional<int64_t> exit_code = velmo.Wait();
  ASSERT_TRUE(exit_code.has_value()) << "velmo.exe did not end";
  EXPECT_EQ(*exit_code, 0);
  EXPECT_EQ(velmo.Stderr(), "");
}

// A registry value's content, or its absence.
struct RegistryContent {
  static RegistryContent Absent() { return {}; }
  static RegistryContent Dword(DWORD value) {
    RegistryContent content;
    content.type = REG_DWORD;
    content.bytes.resize(sizeof(value));
    memcpy(content.bytes.data(), &value, sizeof(value));
    return content;
  }
  static RegistryContent String(const std::wstring& text) {
    RegistryContent content;
    content.type = REG_SZ;
    const auto* begin = reinterpret_cast<const BYTE*>(text.c_str());
    content.bytes.assign(begin, begin + (text.size() + 1) * sizeof(wchar_t));
    return content;
  }

  std::optional<DWORD> type;  // none: the value is absent
  std::vector<BYTE> bytes;
};

// Sets one registry value for the length of a test and restores what was
// there before at destruction (also when the test fails): the old type and
// data, or the value's absence; keys it had to create are deleted again.
class RegistryValueGuard {
 public:
  RegistryValueGuard(HKEY root, std::wstring key, std::wstring name)
      : root_(root), key_(std::move(key)), name_(std::move(name)) {
    old_ = Read();
    // The outermost key on the path that does not exist yet, if any.
    for (size_t end = 0; end != std::wstring::npos;) {
      end = key_.find(L'\\', end + 1);
      const std::wstring prefix = key_.substr(0, end);
      base::UniqueRegistryKey opened;
      if (RegOpenKeyExW(root_, prefix.c_str(), 0, KEY_READ, opened.put()) !=
          ERROR_SUCCESS) {
        created_key_ = prefix;
        break;
      }
    }
  }
  ~RegistryValueGuard() {
    Set(old_);
    if (created_key_) RegDeleteTreeW(root_, created_key_->c_str());
  }
  RegistryValueGuard(const RegistryValueGuard&) = delete;
  RegistryValueGuard& operator=(const RegistryValueGuard&) = delete;

  // Writes `content` (or deletes the value); returns whether it took.
  bool Set(const RegistryContent& content) {
    if (!content.type) {
      const LONG result =
          RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str());
      return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
    }
    return RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), *content.type,
                           content.bytes.data(),
                           static_cast<DWORD>(content.bytes.size())) ==
           ERROR_SUCCESS;
  }

 private:
  RegistryContent Read() const {
    DWORD type = 0;
    DWORD size = 0;
    if (RegGetValueW(root_, key_.c_str(), name_.c_str(),
                     RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr,
                     &size) != ERROR_SUCCESS) {
      return RegistryContent::Absent();
    }
    RegistryContent content;
    content.type = type;
    content.bytes.resize(size);
    if (RegGetValueW(root_, key_.c_str(), name_.c_str(),
                     RRF_RT_ANY | RRF_NOEXPAND, &type, content.bytes.data(),
                     &size) != ERROR_SUCCESS) {
      return RegistryContent::Absent();
    }
    content.bytes.resize(size);
    return content;
  }

  const HKEY root_;
  const std::wstring key_;
  const std::wstring name_;
  RegistryContent old_;
  std::optional<std::wstring> created_key_;
};

// Makes this thread read window placement in physical pixels whatever the
// DPI of the window's process: Windows gives a DPI-unaware reader coordinates
// scaled to 96 DPI (Wine 8 does not scale them).
using DpiAwareThread = base::ScopedPerMonitorDpiAwareness;

TEST(VelmoProcessTest, RunsUntilItsWindowIsClosedAndExitsWithZero) {
  TempFolder folder;
  Process velmo(BundleDirectory() / L"velmo.exe", folder.path(),
                folder.path() / L"stderr.txt");
  ASSERT_TRUE(velmo.started());

  HWND window = WaitForVisibleWindow(velmo.id());
  ASSERT_NE(window, nullptr);
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_STREQ(title, L"Velmo");

  CloseAndExpectCleanExit(velmo, window);
}

TEST(VelmoProcessTest, PlacesItsWindowAndViewForTheSystemDpi) {
  if (!RunningUnderWine()) GTEST_SKIP() << "needs Wine's per-process DPI";
  const DpiAwareThread dpi_aware;
  // (10, 10) and 1280 x 720 logical pixels, times dpi / 96, truncated.
  struct Case {
    DWORD dpi;
    std::vector<LONG> placement;
  };
  const Case cases[] = {
      {96, {10, 10, 1280, 720}},
      {120, {12, 12, 1600, 900}},
      {144, {15, 15, 1920, 1080}},
  };
  RegistryValueGuard log_pixels(HKEY_CURRENT_USER, kDpiKey, kDpiValue);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.dpi << " dpi");
    ASSERT_TRUE(log_pixels.Set(RegistryContent::Dword(c.dpi)));
    TempFolder folder;
    Process velmo(BundleDirectory() / L"velmo.exe", folder.path(),
                  folder.path() / L"stderr.txt");
    ASSERT_TRUE(velmo.started());
    HWND window = WaitForVisibleWindow(velmo.id());
    ASSERT_NE(window, nullptr);

    wchar_t class_name[64] = {};
    GetClassNameW(window, class_name, 64);
    EXPECT_STREQ(class_name, kClassName);
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    EXPECT_STREQ(title, L"Velmo");
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_THAT(Placement(rect), ElementsAreArray(c.placement));
    EXPECT_TRUE(IsWindowVisible(window));
    // The engine's view is the one child and fills the client area.
    const std::vector<HWND> children = ChildWindows(window);
    ASSERT_EQ(children.size(), 1u);
    const std::vector<LONG> client_area = ClientArea(window);
    EXPECT_GT(client_area[2], 0);
    EXPECT_GT(client_area[3], 0);
    EXPECT_EQ(PlacementInParent(children[0]), client_area);

    CloseAndExpectCleanExit(velmo, window);
  }
}

TEST(VelmoProcessTest, ItsViewFillsTheClientAreaAfterEachResize) {
  const DpiAwareThread dpi_aware;
  TempFolder folder;
  Process velmo(BundleDirectory() / L"velmo.exe", folder.path(),
                folder.path() / L"stderr.txt");
  ASSERT_TRUE(velmo.started());
  HWND window = WaitForVisibleWindow(velmo.id());
  ASSERT_NE(window, nullptr);
  const std::vector<HWND> children = ChildWindows(window);
  ASSERT_EQ(children.size(), 1u);
  const HWND view = children[0];

  // Smaller, then larger again, in physical pixels.
  const std::vector<LONG> placements[] = {{40, 30, 900, 500},
                                          {20, 25, 1100, 640}};
  for (const std::vector<LONG>& placement : placements) {
    SCOPED_TRACE(testing::Message() << placement[2] << " x " << placement[3]);
    const std::vector<LONG> client_before = ClientArea(window);
    ASSERT_TRUE(SetWindowPos(window, nullptr, placement[0], placement[1],
                             placement[2], placement[3],
                             SWP_NOZORDER | SWP_NOACTIVATE));
    RECT rect = {};
    GetWindowRect(window, &rect);
    EXPECT_THAT(Placement(rect), ElementsAreArray(placement));
    ASSERT_NE(ClientArea(window), client_before);
    EXPECT_TRUE(test::WaitUntil(
        [&] { return PlacementInParent(view) == ClientArea(window); },
        kTimeLimit))
        << "view " << testing::PrintToString(PlacementInParent(view))
        << ", client area " << testing::PrintToString(ClientArea(window));
  }
  EXPECT_EQ(ChildWindows(window), children);

  CloseAndExpectCleanExit(velmo, window);
}

TEST(VelmoProcessTest, ItsTitleBarFollowsTheAppTheme) {
  if (!RunningUnderWine()) GTEST_SKIP() << "needs dwmapi.dll from the folder";
  constexpr char kDark[] = "DwmSetWindowAttribute 20 4 01000000";
  constexpr char kLight[] = "DwmSetWindowAttribute 20 4 00000000";
  // The theme value when velmo.exe starts and the records of its start; then
  // the value changed while it runs and the records after the change message.
  struct Case {
    const char* name;
    RegistryContent at_start;
    std::vector<std::string> start_records;
    RegistryContent changed;
    std::vector<std::string> change_records;
  };
  const Case cases[] = {
      {"absent, then 0",
       RegistryContent::Absent(),
       {},
       RegistryContent::Dword(0),
       {kDark}},
      {"0, then 1",
       RegistryContent::Dword(0),
       {kDark},
       RegistryContent::Dword(1),
       {kLight}},
      {"1, then 0",
       RegistryContent::Dword(1),
       {kLight},
       RegistryContent::Dword(0),
       {kDark}},
      {"2, then text",
       RegistryContent::Dword(2),
       {kLight},
       RegistryContent::String(L"0"),
       {}},
      {"text, then 2",
       RegistryContent::String(L"0"),
       {},
       RegistryContent::Dword(2),
       {kLight}},
      {"0, then absent",
       RegistryContent::Dword(0),
       {kDark},
       RegistryContent::Absent(),
       {}},
  };
  // velmo.exe's records of window attribute 20 (immersive dark mode).
  const auto dark_mode_records = [](const std::filesystem::path& record) {
    std::vector<std::string> lines;
    std::istringstream in(test::ReadWholeFile(record).value_or(""));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("DwmSetWindowAttribute 20 ", 0) == 0) {
        lines.push_back(line);
      }
    }
    return lines;
  };

  // Wine takes velmo.exe's dwmapi.dll from its folder when there is one
  // (else its own). WINEDLLOVERRIDES in the environment block given to
  // CreateProcessW is not read (the Unix environment is), so the override is
  // the application's entry in the registry. "native,builtin" leaves other
  // velmo.exe runs of the same Wine server, without a recorder, unharmed.
  RegistryValueGuard dll_override(HKEY_CURRENT_USER, kVelmoDllOverridesKey,
                                  L"dwmapi");
  ASSERT_TRUE(dll_override.Set(RegistryContent::String(L"native,builtin")));
  RegistryValueGuard theme(HKEY_CURRENT_USER, kThemeKey, kThemeValue);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    CopyBundle(folder.path(), /*with_data=*/true);
    std::filesystem::copy_file(DwmRecorder(), folder.path() / L"dwmapi.dll");
    const std::filesystem::path record = folder.path() / L"dwm-record.txt";

    ASSERT_TRUE(theme.Set(c.at_start));
    Process velmo(folder.path() / L"velmo.exe", folder.path(),
                  folder.path() / L"stderr.txt",
                  EnvironmentWith({{L"VELMO_DWM_RECORD", record.wstring()}}));
    ASSERT_TRUE(velmo.started());
    HWND window = WaitForVisibleWindow(velmo.id());
    ASSERT_NE(window, nullptr);
    // The theme is applied when the window is created, before it is shown.
    EXPECT_THAT(dark_mode_records(record), ElementsAreArray(c.start_records));

    ASSERT_TRUE(theme.Set(c.changed));
    DWORD_PTR result = 0;
    ASSERT_NE(SendMessageTimeoutW(window, WM_DWMCOLORIZATIONCOLORCHANGED, 0, 0,
                                  SMTO_ABORTIFHUNG, 10000, &result),
              0);
    std::vector<std::string> all_records = c.start_records;
    all_records.insert(all_records.end(), c.change_records.begin(),
                       c.change_records.end());
    EXPECT_THAT(dark_mode_records(record), ElementsAreArray(all_records));

    CloseAndExpectCleanExit(velmo, window);
  }
}

TEST(VelmoProcessTest, WithoutDataExitsWithOneAfterTheLine) {
  // The executable and its libraries, without the data folder.
  TempFolder folder;
  // velmo.exe, the engine and 26 plugin libraries.
  ASSERT_EQ(CopyBundle(folder.path(), /*with_data=*/false), 28);

  Process velmo(folder.path() / L"velmo.exe", folder.path(),
                folder.path() / L"stderr.txt");
  ASSERT_TRUE(velmo.started());
  const std::optional<int64_t> exit_code = velmo.Wait();
  ASSERT_TRUE(exit_code.has_value()) << "velmo.exe did not end";
  EXPECT_EQ(*exit_code, 1);
  // The standard error stream is in text mode: lines end with CR LF.
  EXPECT_THAT(velmo.Stderr(),
              EndsWith("Failed to create view controller.\r\n"));
}

}  // namespace
