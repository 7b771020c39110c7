// startup_benchmark.exe: how long Windows programs take from their start to
// their window being shown, measured in turn against a baseline.
//
//   startup_benchmark.exe [--runs=N] [--warmup=N] BASELINE PROGRAM...
//
// Each round starts BASELINE, then each PROGRAM, one after the other (the
// warm-up rounds first, not counted). One measurement: the time from just
// before the start to the moment a visible top-level window of the new
// process exists (polled every millisecond while waiting on the process), by
// QueryPerformanceCounter; then the window gets WM_CLOSE and the program must
// end with exit code 0. Each program starts in its own folder with no
// arguments (base/process.h starts it). Prints, per program, the median with
// the extremes and quartiles in milliseconds; per PROGRAM, the spread of its
// per-round ratio to the baseline; and last the ratio of each PROGRAM's median
// to the baseline's.
//
// Exit code 0 after a complete run, 1 when a program did not show a window
// or did not end cleanly, 2 on bad usage. Run it with a persistent
// wineserver (tools/bench.sh does), so that Wine's own start is not measured.

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "base/process.h"

namespace {

constexpr int kDefaultRuns = 15;
constexpr int kDefaultWarmup = 2;
// Generous limits: a shown window and a clean end are expected far sooner.
constexpr DWORD kWindowLimitMs = 60000;
constexpr DWORD kExitLimitMs = 60000;

double Now() {
  static const double frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return static_cast<double>(value.QuadPart);
  }();
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return static_cast<double>(value.QuadPart) / frequency;
}

// Finds a visible top-level window of one process. Windows once seen to
// belong to another process are not asked about again, so that a poll costs
// little beyond the enumeration itself.
class VisibleWindowFinder {
 public:
  explicit VisibleWindowFinder(DWORD process_id) : process_id_(process_id) {}

  HWND Find() {
    found_ = nullptr;
    EnumWindows(&VisibleWindowFinder::Visit, reinterpret_cast<LPARAM>(this));
    return found_;
  }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM context) {
    auto* self = reinterpret_cast<VisibleWindowFinder*>(context);
    if (self->others_.count(window) != 0) return TRUE;
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != self->process_id_) {
      self->others_.insert(window);
      return TRUE;
    }
    if (!IsWindowVisible(window)) return TRUE;
    self->found_ = window;
    return FALSE;
  }

  const DWORD process_id_;
  std::unordered_set<HWND> others_;
  HWND found_ = nullptr;
};

// Starts `program`, returns the seconds until its window was shown, closes
// the window and waits for the program's end. None (with a line on the
// standard error stream) when any step fails; the program is killed then.
std::optional<double> MeasureOnce(const std::filesystem::path& program) {
  base::ProcessOptions options;
  options.program = program;
  options.working_directory = program.parent_path();
  std::string error;

  const double start = Now();
  std::unique_ptr<base::Process> process =
      base::Process::Start(options, &error);
  if (process == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return std::nullopt;
  }

  VisibleWindowFinder finder(static_cast<DWORD>(process->id()));
  HWND window = nullptr;
  double shown = 0;
  const ULONGLONG deadline = GetTickCount64() + kWindowLimitMs;
  while (true) {
    window = finder.Find();
    if (window != nullptr) {
      shown = Now();
      break;
    }
    if (process->Wait(std::chrono::milliseconds(1))) {
      std::fprintf(stderr, "%ls ended before showing a window\n",
                   program.c_str());
      return std::nullopt;
    }
    if (GetTickCount64() > deadline) {
      std::fprintf(stderr, "%ls showed no window within %lu s\n",
                   program.c_str(), kWindowLimitMs / 1000);
      return std::nullopt;
    }
  }

  PostMessageW(window, WM_CLOSE, 0, 0);
  const std::optional<int64_t> exit_code =
      process->Wait(std::chrono::milliseconds(kExitLimitMs));
  if (!exit_code) {
    std::fprintf(stderr, "%ls did not end within %lu s of WM_CLOSE\n",
                 program.c_str(), kExitLimitMs / 1000);
    return std::nullopt;
  }
  if (*exit_code != 0) {
    std::fprintf(stderr, "%ls ended with %s\n", program.c_str(),
                 process->DescribeEnd().c_str());
    return std::nullopt;
  }
  return shown - start;
}

// The value at fraction `q` (0 to 1) of the sorted samples, interpolating
// between neighbours. REQUIRES: `sorted` is sorted and not empty.
double Quantile(const std::vector<double>& sorted, double q) {
  const double position = q * static_cast<double>(sorted.size() - 1);
  const size_t below = static_cast<size_t>(position);
  const size_t above = std::min(below + 1, sorted.size() - 1);
  const double fraction = position - static_cast<double>(below);
  return sorted[below] + (sorted[above] - sorted[below]) * fraction;
}

struct Summary {
  double min, q1, median, q3, max;
};

Summary Summarise(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return {samples.front(), Quantile(samples, 0.25), Quantile(samples, 0.5),
          Quantile(samples, 0.75), samples.back()};
}

void PrintRow(const std::wstring& name, const Summary& summary,
              const char* unit, double scale) {
  std::printf("%-34ls %8.3f %8.3f %8.3f %8.3f %8.3f  %s\n", name.c_str(),
              summary.median * scale, summary.min * scale, summary.q1 * scale,
              summary.q3 * scale, summary.max * scale, unit);
}

// Each program's file name, or its folder's name and its file name where
// programs share a file name.
std::vector<std::wstring> Names(
    const std::vector<std::filesystem::path>& programs) {
  std::vector<std::wstring> names;
  for (const std::filesystem::path& program : programs) {
    const bool shared =
        std::count_if(programs.begin(), programs.end(),
                      [&](const std::filesystem::path& other) {
                        return other.filename() == program.filename();
                      }) > 1;
    names.push_back(
        shared
            ? (program.parent_path().filename() / program.filename()).wstring()
            : program.filename().wstring());
  }
  return names;
}

// Reads "--name=N" with N >= minimum into `value`; false when `argument` is
// not that option or N is not acceptable.
bool ReadCount(const wchar_t* argument, const wchar_t* name, int minimum,
               int* value) {
  const size_t length = std::wcslen(name);
  if (std::wcsncmp(argument, name, length) != 0 || argument[length] != L'=') {
    return false;
  }
  wchar_t* end = nullptr;
  const long parsed = std::wcstol(argument + length + 1, &end, 10);
  if (end == argument + length + 1 || *end != L'\0' || parsed < minimum ||
      parsed > 10000) {
    return false;
  }
  *value = static_cast<int>(parsed);
  return true;
}

int Usage() {
  std::fprintf(stderr,
               "usage: startup_benchmark.exe [--runs=N] [--warmup=N] "
               "BASELINE PROGRAM...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int runs = kDefaultRuns;
  int warmup = kDefaultWarmup;
  std::vector<std::filesystem::path> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::wcsncmp(argv[i], L"--", 2) == 0) {
      if (!ReadCount(argv[i], L"--runs", 1, &runs) &&
          !ReadCount(argv[i], L"--warmup", 0, &warmup)) {
        return Usage();
      }
    } else {
      programs.push_back(std::filesystem::absolute(argv[i]));
    }
  }
  if (programs.size() < 2) return Usage();

  // samples[p][round]; the baseline is program 0.
  std::vector<std::vector<double>> samples(programs.size());
  for (int round = 0; round < warmup + runs; ++round) {
    for (size_t p = 0; p < programs.size(); ++p) {
      const std::optional<double> measured = MeasureOnce(programs[p]);
      if (!measured) return 1;
      if (round >= warmup) samples[p].push_back(*measured);
    }
  }

  std::printf(
      "start-up, process start to window shown: %d runs each, in turn, "
      "after %d warm-up rounds\n",
      runs, warmup);
  std::printf("%-34s %8s %8s %8s %8s %8s\n", "", "median", "min", "q1", "q3",
              "max");
  const std::vector<std::wstring> names = Names(programs);
  const Summary baseline = Summarise(samples[0]);
  for (size_t p = 0; p < programs.size(); ++p) {
    PrintRow(names[p], Summarise(samples[p]), "ms", 1000.0);
  }
  for (size_t p = 1; p < programs.size(); ++p) {
    std::vector<double> ratios(samples[p].size());
    for (size_t i = 0; i < ratios.size(); ++i) {
      ratios[i] = samples[p][i] / samples[0][i];
    }
    PrintRow(names[p] + L" / baseline, per round", Summarise(ratios), "x", 1.0);
  }
  for (size_t p = 1; p < programs.size(); ++p) {
    std::printf("ratio of medians %ls / %ls: %.2f\n", names[p].c_str(),
                names[0].c_str(),
                Summarise(samples[p]).median / baseline.median);
  }
  return 0;
}
