// startup_benchmark.exe: how Windows programs start, phase by phase, and the
// memory they hold with their window up, measured in turn against a baseline.
//
//   startup_benchmark.exe [--runs=N] [--warmup=N] [--settle-ms=N]
//                         BASELINE PROGRAM...
//
// Each round starts BASELINE, then each PROGRAM, one after the other (the
// warm-up rounds first, not counted). Each program starts in its own folder
// with no arguments (base/process.h starts it). Everything is measured from
// outside the program, on one clock (QueryPerformanceCounter), from just
// before its start:
//   - the moments the stand-in engine records when the program loads it
//     (stand_in/engine/engine_trace.h): the engine library loaded, the entry
//     point about to run, the engine created with its view (the view
//     controller's creation returns), the last plugin registered (the host
//     asks for the view's window, which follows the registration), the first
//     frame (the engine calls the next-frame callback); and on the program's
//     main thread the time spent inside the engine's code in each phase;
//   - the top-level window created: the EVENT_OBJECT_CREATE window event of
//     the program's first captioned top-level window, stamped by the system
//     in milliseconds;
//   - the window shown: the moment a visible top-level window of the program
//     exists (polled every millisecond while waiting on the program).
// A program that does not load the engine has only the last two. Then,
// `settle` milliseconds after the window was shown: the program's private
// bytes (as the system reports them; under Wine, which does not, the private
// dirty memory of the Linux process that runs the program), its working set,
// and what the stand-in engine holds (its live heap blocks). Then the window
// gets WM_CLOSE and the program must end with exit code 0. A start that
// fails is tried again, up to three times.
//
// Prints, per program, the median time of each milestone from the start and
// of the phase that ends there, split into the time inside the engine and the
// rest (the program's own, with the system's work for it); then what each
// PROGRAM adds to the program before it (medians of the per-round
// differences, rounds being run in turn); then the memory; and last the
// ratios of the medians of the time to the window shown. With --timeline,
// also the engine's records of each program's last round.
//
// Exit code 0 after a complete run, 1 when a program did not show a window
// or did not end cleanly three times in a row, 2 on bad usage. Run it with a
// persistent wineserver (tools/bench.sh does), so that Wine's own start is
// not measured.

#include <windows.h>
// Needs the declarations of windows.h.
#include <psapi.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cwchar>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "base/process.h"
#include "base/win32_handles.h"
#include "stand_in/engine/engine_trace.h"

namespace {

using stand_in::EngineTraceHeader;
using stand_in::EngineTraceRecord;
using stand_in::TraceEvent;
using stand_in::TraceSite;

constexpr int kDefaultRuns = 15;
constexpr int kDefaultWarmup = 2;
constexpr int kDefaultSettleMs = 300;
// Starts of one measurement before the benchmark gives up.
constexpr int kAttempts = 3;
// Generous limits: a shown window and a clean end are expected far sooner.
constexpr DWORD kWindowLimitMs = 60000;
constexpr DWORD kExitLimitMs = 60000;
// Far more records than a start takes (a few hundred).
constexpr uint32_t kTraceCapacity = 16384;
constexpr double kMiB = 1024.0 * 1024.0;

double ticks_per_second = 0;

double Now() {
  LARGE_INTEGER value;
  QueryPerformanceCounter(&value);
  return static_cast<double>(value.QuadPart) / ticks_per_second;
}

// The system's millisecond stamps (GetTickCount, as window events carry
// them) on the QueryPerformanceCounter clock: taken at the moment the tick
// count changes, so that a stamp T stands for the millisecond starting at
// `edge_` + (T - `edge_tick_`) ms.
class TickClock {
 public:
  TickClock() {
    const DWORD first = GetTickCount();
    DWORD tick = first;
    while (tick == first) tick = GetTickCount();
    edge_ = Now();
    edge_tick_ = tick;
  }

  // The middle of the millisecond `tick` stands for.
  double Seconds(DWORD tick) const {
    const auto elapsed = static_cast<int32_t>(tick - edge_tick_);
    return edge_ + (elapsed + 0.5) / 1000.0;
  }

 private:
  double edge_ = 0;
  DWORD edge_tick_ = 0;
};

// ---- The moments of a start ------------------------------------------------

enum Milestone {
  kLoaded,
  kEntryPoint,
  kWindowCreated,
  kEngineCreated,
  kPluginsRegistered,
  kFirstFrame,
  kWindowShown,
  kMilestoneCount
};

constexpr const char* kMilestoneNames[kMilestoneCount] = {
    "engine library loaded",
    "entry point",
    "top-level window created",
    "engine created",
    "last plugin registered",
    "first frame",
    "window shown",
};

// One start of one program; times in seconds from just before the start.
struct Round {
  std::array<std::optional<double>, kMilestoneCount> at;
  // Inside the engine on the main thread, in the phase that ends at each
  // present milestone (from the previous present one, or the start).
  std::array<double, kMilestoneCount> engine_in_phase = {};
  std::optional<double> private_bytes;
  double working_set = 0;
  std::optional<double> engine_bytes;
  uint32_t dropped_records = 0;
  // The engine's records, in seconds from the start.
  std::vector<std::pair<double, EngineTraceRecord>> timeline;
};

// The stand-in engine's records of one start, read from the shared trace.
class EngineTrace {
 public:
  // None, with one line on the standard error stream, when the mapping
  // cannot be made.
  static std::unique_ptr<EngineTrace> Create(const std::wstring& name) {
    const size_t size =
        sizeof(EngineTraceHeader) + kTraceCapacity * sizeof(EngineTraceRecord);
    base::UniqueKernelHandle mapping(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                           static_cast<DWORD>(size), name.c_str()));
    if (!mapping) {
      std::fprintf(stderr, "cannot create the trace mapping (%lu)\n",
                   GetLastError());
      return nullptr;
    }
    base::UniqueMappedView view(MapViewOfFile(
        mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, size));
    if (!view) {
      std::fprintf(stderr, "cannot map the trace (%lu)\n", GetLastError());
      return nullptr;
    }
    return std::unique_ptr<EngineTrace>(
        new EngineTrace(std::move(mapping), std::move(view)));
  }

  // Empties the trace for the next program.
  void Reset() {
    header()->magic = stand_in::kEngineTraceMagic;
    header()->capacity = kTraceCapacity;
    InterlockedExchange(&header()->count, 0);
  }

  // REQUIRES: the program that wrote the records has ended.
  std::vector<EngineTraceRecord> Records(uint32_t* dropped) const {
    const auto count = static_cast<uint32_t>(header()->count);
    const uint32_t kept = std::min(count, kTraceCapacity);
    *dropped = count - kept;
    const auto* first = reinterpret_cast<const EngineTraceRecord*>(
        static_cast<const char*>(view_.get()) + sizeof(EngineTraceHeader));
    return std::vector<EngineTraceRecord>(first, first + kept);
  }

 private:
  EngineTrace(base::UniqueKernelHandle mapping, base::UniqueMappedView view)
      : mapping_(std::move(mapping)), view_(std::move(view)) {}

  EngineTraceHeader* header() const {
    return static_cast<EngineTraceHeader*>(view_.get());
  }

  const base::UniqueKernelHandle mapping_;
  const base::UniqueMappedView view_;
};

// The periods the main thread spends inside the engine's code, from the
// engine's records (the main thread is the one that loaded the library).
std::vector<std::pair<double, double>> EnginePeriods(
    const std::vector<EngineTraceRecord>& records, double start) {
  std::vector<std::pair<double, double>> periods;
  if (records.empty() || records.front().event != TraceEvent::kLoaded) {
    return periods;
  }
  const DWORD main_thread = records.front().thread_id;
  // True for each engine frame on the thread, false for each callback.
  std::vector<bool> frames;
  double entered = 0;
  for (const EngineTraceRecord& record : records) {
    if (record.thread_id != main_thread) continue;
    const double at = record.ticks / ticks_per_second - start;
    const bool was_inside = !frames.empty() && frames.back();
    switch (record.event) {
      case TraceEvent::kEnter:
        frames.push_back(true);
        break;
      case TraceEvent::kCallOut:
        frames.push_back(false);
        break;
      case TraceEvent::kLeave:
      case TraceEvent::kCallReturn:
        if (!frames.empty()) frames.pop_back();
        break;
      default:
        continue;
    }
    const bool inside = !frames.empty() && frames.back();
    if (inside && !was_inside) entered = at;
    if (!inside && was_inside) periods.emplace_back(entered, at);
  }
  return periods;
}

double Overlap(const std::vector<std::pair<double, double>>& periods,
               double from, double to) {
  double total = 0;
  for (const auto& [begin, end] : periods) {
    total += std::max(0.0, std::min(end, to) - std::max(begin, from));
  }
  return total;
}

// Fills the engine's milestones and the engine time of every phase of
// `round` from the engine's records.
void ReadEngineTrace(const std::vector<EngineTraceRecord>& records,
                     double start, Round* round) {
  auto seconds = [start](const EngineTraceRecord& record) {
    return record.ticks / ticks_per_second - start;
  };
  auto first = [&](TraceEvent event, TraceSite site, size_t from = 0) {
    for (size_t i = from; i < records.size(); ++i) {
      if (records[i].event == event && records[i].site == site) return i;
    }
    return records.size();
  };
  const size_t loaded = first(TraceEvent::kLoaded, TraceSite::kNone);
  if (loaded == records.size()) return;
  round->at[kLoaded] = seconds(records[loaded]);
  const size_t entry = first(TraceEvent::kEntryPoint, TraceSite::kNone);
  if (entry < records.size()) round->at[kEntryPoint] = seconds(records[entry]);
  const size_t engine =
      first(TraceEvent::kLeave, TraceSite::kViewControllerCreate);
  if (engine < records.size()) {
    round->at[kEngineCreated] = seconds(records[engine]);
  }
  // The registration ends when the host next asks for the view's window.
  size_t last_registrar = records.size();
  for (size_t i = 0; i < records.size(); ++i) {
    if (records[i].event == TraceEvent::kEnter &&
        records[i].site == TraceSite::kEngineGetPluginRegistrar) {
      last_registrar = i;
    }
  }
  if (last_registrar < records.size()) {
    const size_t view =
        first(TraceEvent::kEnter, TraceSite::kViewGetHwnd, last_registrar);
    if (view < records.size()) {
      round->at[kPluginsRegistered] = seconds(records[view]);
    }
  }
  const size_t frame =
      first(TraceEvent::kCallOut, TraceSite::kNextFrameCallback);
  if (frame < records.size()) round->at[kFirstFrame] = seconds(records[frame]);

  const std::vector<std::pair<double, double>> periods =
      EnginePeriods(records, start);
  double phase_start = 0;
  for (int m = 0; m < kMilestoneCount; ++m) {
    if (!round->at[m]) continue;
    round->engine_in_phase[m] = Overlap(periods, phase_start, *round->at[m]);
    phase_start = *round->at[m];
  }
}

// What the engine held at `moment` (seconds from the start): the value of the
// last record before it.
std::optional<double> EngineBytesAt(
    const std::vector<EngineTraceRecord>& records, double start,
    double moment) {
  std::optional<double> bytes;
  for (const EngineTraceRecord& record : records) {
    if (record.ticks / ticks_per_second - start > moment) continue;
    bytes = static_cast<double>(record.engine_bytes);
  }
  return bytes;
}

// ---- Watching a program from outside ---------------------------------------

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

// The first captioned top-level window that one process creates, from the
// system's window events (out of context: they arrive as messages of this
// thread, later than they happen, with the time they happened).
class WindowCreationWatch {
 public:
  explicit WindowCreationWatch(DWORD process_id) : process_id_(process_id) {
    current_ = this;
  }
  ~WindowCreationWatch() { current_ = nullptr; }
  WindowCreationWatch(const WindowCreationWatch&) = delete;
  WindowCreationWatch& operator=(const WindowCreationWatch&) = delete;

  // The event's tick count, once it has arrived.
  std::optional<DWORD> created() const { return created_; }

  static void CALLBACK OnEvent(HWINEVENTHOOK /*hook*/, DWORD event, HWND window,
                               LONG object, LONG child, DWORD /*thread*/,
                               DWORD time) {
    WindowCreationWatch* const self = current_;
    if (self == nullptr || self->created_ || event != EVENT_OBJECT_CREATE ||
        object != OBJID_WINDOW || child != CHILDID_SELF || window == nullptr) {
      return;
    }
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != self->process_id_ ||
        GetAncestor(window, GA_PARENT) != GetDesktopWindow() ||
        (GetWindowLongW(window, GWL_STYLE) & WS_CAPTION) != WS_CAPTION) {
      return;
    }
    self->created_ = time;
  }

 private:
  static WindowCreationWatch* current_;
  const DWORD process_id_;
  std::optional<DWORD> created_;
};

WindowCreationWatch* WindowCreationWatch::current_ = nullptr;

// Waits up to `milliseconds` for the process or this thread's messages, and
// delivers the messages (window events among them).
void WaitAndDeliver(HANDLE process, DWORD milliseconds) {
  MsgWaitForMultipleObjects(1, &process, FALSE, milliseconds, QS_ALLINPUT);
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    DispatchMessageW(&message);
  }
}

bool UnderWine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr &&
         GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string ReadWholeFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

// The value of the "NAME: N kB" line of /proc's memory summaries, in bytes.
double KilobytesLine(const std::string& text, const std::string& name) {
  const size_t at = text.find("\n" + name + ":");
  if (at == std::string::npos) return 0;
  return std::strtod(text.c_str() + at + name.size() + 2, nullptr) * 1024.0;
}

std::wstring Lowered(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// Under Wine: the private dirty memory of the Linux process that runs
// `program` (the pages it alone holds and has written: its heaps, stacks and
// written data, as opposed to the pages of the files it maps, which the
// system can drop and read again), the nearest to what Windows counts as a
// process's private bytes. Wine reports no private bytes itself, and those
// of the Windows side alone would leave out what Wine's Linux side holds for
// the program. The process is the newest whose command line (Wine gives it
// the Windows one) starts with the program's path, seen through the drive Z:
// that Wine maps to the Linux root. None when not found.
std::optional<double> WinePrivateBytes(const std::filesystem::path& program) {
  const std::wstring wanted = Lowered(program.wstring());
  std::optional<double> bytes;
  unsigned long long newest = 0;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator(L"Z:\\proc", error)) {
    const std::wstring name = entry.path().filename().wstring();
    if (name.empty() ||
        name.find_first_not_of(L"0123456789") != std::wstring::npos) {
      continue;
    }
    const std::string command_line = ReadWholeFile(entry.path() / L"cmdline");
    const std::string first = command_line.substr(0, command_line.find('\0'));
    std::wstring path(first.begin(), first.end());
    if (!path.empty() && path.front() == L'"') {
      path = path.substr(1, path.find(L'"', 1) - 1);
    }
    if (Lowered(path) != wanted) continue;
    // The start time: field 22 of stat, counted after the parenthesised name.
    const std::string stat = ReadWholeFile(entry.path() / L"stat");
    const size_t name_end = stat.rfind(')');
    if (name_end == std::string::npos) continue;
    std::istringstream fields(stat.substr(name_end + 1));
    std::string field;
    for (int i = 3; i <= 22 && (fields >> field); ++i) {
    }
    const unsigned long long started =
        std::strtoull(field.c_str(), nullptr, 10);
    if (bytes && started < newest) continue;
    const std::string summary = ReadWholeFile(entry.path() / L"smaps_rollup");
    if (summary.empty()) continue;
    newest = started;
    bytes = KilobytesLine(summary, "Private_Dirty");
  }
  return bytes;
}

// The private bytes of `process`, which runs `program`: what the system
// reports, or under Wine what its Linux side holds privately.
std::optional<double> PrivateBytes(HANDLE process,
                                   const std::filesystem::path& program) {
  if (UnderWine()) return WinePrivateBytes(program);
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(
          process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
          sizeof(counters))) {
    return std::nullopt;
  }
  return static_cast<double>(counters.PrivateUsage);
}

double WorkingSet(HANDLE process) {
  PROCESS_MEMORY_COUNTERS counters = {};
  counters.cb = sizeof(counters);
  if (!GetProcessMemoryInfo(process, &counters, sizeof(counters))) return 0;
  return static_cast<double>(counters.WorkingSetSize);
}

struct Settings {
  int runs = kDefaultRuns;
  int warmup = kDefaultWarmup;
  int settle_ms = kDefaultSettleMs;
  bool timeline = false;
};

// What makes the moments of `round` impossible, or empty: a program that
// loads the engine passes its entry point, and the moments come in the
// order of the milestones.
std::string Inconsistency(const Round& round) {
  if (round.at[kLoaded] && !round.at[kEntryPoint]) {
    return "the engine was loaded, but its entry point mark never came";
  }
  std::optional<double> previous;
  for (int m = 0; m < kMilestoneCount; ++m) {
    if (!round.at[m]) continue;
    if (previous && *round.at[m] < *previous) {
      return std::string(kMilestoneNames[m]) + " came before an earlier " +
             "milestone";
    }
    previous = round.at[m];
  }
  return std::string();
}

// Starts `program`, measures it (see the top of the file), closes its window
// and waits for its end. None (with a line on the standard error stream)
// when any step fails; the program is killed then.
std::optional<Round> MeasureOnce(const std::filesystem::path& program,
                                 const Settings& settings,
                                 const TickClock& ticks, EngineTrace& trace) {
  base::ProcessOptions options;
  options.program = program;
  options.working_directory = program.parent_path();
  std::string error;
  trace.Reset();

  const double start = Now();
  std::unique_ptr<base::Process> process =
      base::Process::Start(options, &error);
  if (process == nullptr) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return std::nullopt;
  }
  const auto process_id = static_cast<DWORD>(process->id());
  WindowCreationWatch creation(process_id);
  VisibleWindowFinder finder(process_id);
  HWND window = nullptr;
  Round round;
  const ULONGLONG deadline = GetTickCount64() + kWindowLimitMs;
  while (true) {
    window = finder.Find();
    if (window != nullptr) {
      round.at[kWindowShown] = Now() - start;
      break;
    }
    WaitAndDeliver(process->handle(), 1);
    if (process->Wait(std::chrono::milliseconds(0))) {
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

  // The window is up: the program settles, then its memory is taken.
  const double settled = Now() + settings.settle_ms / 1000.0;
  for (double now = Now(); now < settled; now = Now()) {
    WaitAndDeliver(process->handle(),
                   static_cast<DWORD>((settled - now) * 1000.0) + 1);
  }
  const double memory_moment = Now() - start;
  round.working_set = WorkingSet(process->handle());
  round.private_bytes = PrivateBytes(process->handle(), program);
  if (creation.created()) {
    // A stamp of whole milliseconds: a window shown within the millisecond
    // it was created in may seem shown before it was created.
    round.at[kWindowCreated] = std::min(
        ticks.Seconds(*creation.created()) - start, *round.at[kWindowShown]);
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

  const std::vector<EngineTraceRecord> records =
      trace.Records(&round.dropped_records);
  ReadEngineTrace(records, start, &round);
  if (settings.timeline) {
    for (const EngineTraceRecord& record : records) {
      round.timeline.emplace_back(record.ticks / ticks_per_second - start,
                                  record);
    }
  }
  if (round.at[kLoaded]) {
    round.engine_bytes = EngineBytesAt(records, start, memory_moment);
  }
  const std::string problem = Inconsistency(round);
  if (!problem.empty()) {
    std::fprintf(stderr, "%ls: %s\n", program.c_str(), problem.c_str());
    return std::nullopt;
  }
  return round;
}

// ---- Statistics and the report ---------------------------------------------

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

double Median(std::vector<double> samples) {
  return Summarise(std::move(samples)).median;
}

// The median over `rounds` of `value`, none when a round lacks it.
std::optional<double> MedianOf(
    const std::vector<Round>& rounds,
    const std::function<std::optional<double>(const Round&)>& value) {
  std::vector<double> samples;
  for (const Round& round : rounds) {
    const std::optional<double> sample = value(round);
    if (!sample) return std::nullopt;
    samples.push_back(*sample);
  }
  if (samples.empty()) return std::nullopt;
  return Median(std::move(samples));
}

// The median over the rounds of `value` (a, b) of the same round of two
// programs, none when a round of either lacks it.
std::optional<double> MedianOfPairs(
    const std::vector<Round>& a, const std::vector<Round>& b,
    const std::function<std::optional<double>(const Round&, const Round&)>&
        value) {
  std::vector<double> samples;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    const std::optional<double> sample = value(a[i], b[i]);
    if (!sample) return std::nullopt;
    samples.push_back(*sample);
  }
  if (samples.empty()) return std::nullopt;
  return Median(std::move(samples));
}

// The phase of `round` that ends at milestone `m`: its length (none when `m`
// is absent) and the engine's time in it.
std::optional<double> PhaseLength(const Round& round, int m) {
  if (!round.at[m]) return std::nullopt;
  double previous = 0;
  for (int before = m - 1; before >= 0; --before) {
    if (round.at[before]) {
      previous = *round.at[before];
      break;
    }
  }
  return *round.at[m] - previous;
}

// Engine time and the program's own time up to milestone `m`.
std::optional<double> EngineUpTo(const Round& round, int m) {
  if (!round.at[m]) return std::nullopt;
  double total = 0;
  for (int i = 0; i <= m; ++i) total += round.engine_in_phase[i];
  return total;
}

std::optional<double> OwnUpTo(const Round& round, int m) {
  if (!round.at[m]) return std::nullopt;
  return *round.at[m] - *EngineUpTo(round, m);
}

std::string Milliseconds(std::optional<double> seconds, bool sign = false) {
  if (!seconds) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), sign ? "%+.1f" : "%.1f", *seconds * 1e3);
  return text;
}

std::string Megabytes(std::optional<double> bytes, bool sign = false) {
  if (!bytes) return "-";
  char text[32];
  std::snprintf(text, sizeof(text), sign ? "%+.2f" : "%.2f", *bytes / kMiB);
  return text;
}

void PrintPhases(const std::wstring& name, const std::vector<Round>& rounds) {
  std::printf("%ls\n", name.c_str());
  std::printf("  %-28s %8s %8s %8s %8s\n", "ms from the start, median", "at",
              "phase", "engine", "own");
  for (int m = 0; m < kMilestoneCount; ++m) {
    const std::optional<double> at =
        MedianOf(rounds, [m](const Round& r) { return r.at[m]; });
    if (!at) continue;
    const std::optional<double> phase =
        MedianOf(rounds, [m](const Round& r) { return PhaseLength(r, m); });
    const std::optional<double> engine =
        MedianOf(rounds, [m](const Round& r) -> std::optional<double> {
          return r.engine_in_phase[m];
        });
    const std::optional<double> own =
        MedianOf(rounds, [m](const Round& r) -> std::optional<double> {
          const std::optional<double> phase_length = PhaseLength(r, m);
          if (!phase_length) return std::nullopt;
          return *phase_length - r.engine_in_phase[m];
        });
    std::printf("  %-28s %8s %8s %8s %8s\n", kMilestoneNames[m],
                Milliseconds(at).c_str(), Milliseconds(phase).c_str(),
                Milliseconds(engine).c_str(), Milliseconds(own).c_str());
  }
}

// Where `program` spends more than `before`, from the start to each
// milestone both have: in the engine and on its own.
void PrintDifference(const std::wstring& program, const std::vector<Round>& a,
                     const std::wstring& before, const std::vector<Round>& b) {
  std::printf("%ls - %ls\n", program.c_str(), before.c_str());
  std::printf("  %-28s %8s %8s %8s\n", "ms up to, median per round", "total",
              "engine", "own");
  for (int m = 0; m < kMilestoneCount; ++m) {
    const auto total = MedianOfPairs(
        a, b, [m](const Round& x, const Round& y) -> std::optional<double> {
          if (!x.at[m] || !y.at[m]) return std::nullopt;
          return *x.at[m] - *y.at[m];
        });
    if (!total) continue;
    const auto engine = MedianOfPairs(
        a, b, [m](const Round& x, const Round& y) -> std::optional<double> {
          return *EngineUpTo(x, m) - *EngineUpTo(y, m);
        });
    const auto own = MedianOfPairs(
        a, b, [m](const Round& x, const Round& y) -> std::optional<double> {
          return *OwnUpTo(x, m) - *OwnUpTo(y, m);
        });
    std::printf("  %-28s %8s %8s %8s\n", kMilestoneNames[m],
                Milliseconds(total, true).c_str(),
                Milliseconds(engine, true).c_str(),
                Milliseconds(own, true).c_str());
  }
}

void PrintRow(const std::wstring& name, const Summary& summary,
              const char* unit, double scale) {
  constexpr size_t kNameWidth = 42;
  // A longer name gets a line of its own.
  if (name.size() > kNameWidth) std::printf("%ls\n", name.c_str());
  std::printf("%-42ls %8.3f %8.3f %8.3f %8.3f %8.3f  %s\n",
              name.size() > kNameWidth ? L"" : name.c_str(),
              summary.median * scale, summary.min * scale, summary.q1 * scale,
              summary.q3 * scale, summary.max * scale, unit);
}

// The last `count` parts of `path`.
std::filesystem::path Tail(const std::filesystem::path& path, size_t count) {
  std::vector<std::filesystem::path> parts(path.begin(), path.end());
  std::filesystem::path tail;
  for (size_t i = parts.size() - std::min(count, parts.size());
       i < parts.size(); ++i) {
    tail /= parts[i];
  }
  return tail;
}

// Each program's file name, or as many of the last parts of its path as tell
// it from the other programs.
std::vector<std::wstring> Names(
    const std::vector<std::filesystem::path>& programs) {
  std::vector<std::wstring> names;
  for (const std::filesystem::path& program : programs) {
    const size_t parts =
        static_cast<size_t>(std::distance(program.begin(), program.end()));
    size_t count = 1;
    auto shared = [&] {
      return std::count_if(programs.begin(), programs.end(),
                           [&](const std::filesystem::path& other) {
                             return Tail(other, count) == Tail(program, count);
                           }) > 1;
    };
    while (count < parts && shared()) ++count;
    names.push_back(Tail(program, count).wstring());
  }
  return names;
}

// The engine's records of `round`, one a line: milliseconds from the start,
// the thread, the event, the site and a window procedure's message.
void PrintTimeline(const Round& round) {
  static constexpr const char* kEvents[] = {
      "loaded", "entry point", "enter", "leave", "call out", "call return"};
  for (const auto& [at, record] : round.timeline) {
    const auto event = static_cast<size_t>(record.event);
    std::printf("%10.3f %5lu %-11s %s", at * 1e3,
                static_cast<unsigned long>(record.thread_id),
                event < std::size(kEvents) ? kEvents[event] : "?",
                stand_in::TraceSiteName(record.site));
    if (record.detail != 0) std::printf(" 0x%04X", record.detail);
    std::printf("\n");
  }
}

void Report(const std::vector<std::filesystem::path>& programs,
            const std::vector<std::vector<Round>>& rounds,
            const Settings& settings) {
  const std::vector<std::wstring> names = Names(programs);
  std::printf(
      "start-up, phase by phase: %d runs each, in turn, after %d warm-up "
      "rounds\n"
      "(engine: inside the stand-in engine's code on the main thread; own: "
      "the rest)\n\n",
      settings.runs, settings.warmup);
  for (size_t p = 0; p < programs.size(); ++p) {
    PrintPhases(names[p], rounds[p]);
  }
  // Each program against the one before it, and the last one against every
  // other one as well.
  std::vector<std::pair<size_t, size_t>> pairs;
  for (size_t p = 1; p < programs.size(); ++p) pairs.emplace_back(p, p - 1);
  for (size_t q = 0; q + 2 < programs.size(); ++q) {
    pairs.emplace_back(programs.size() - 1, q);
  }

  std::printf(
      "\nwhat each program adds to the one before it, and the last to the "
      "others\n");
  for (const auto& [p, q] : pairs) {
    PrintDifference(names[p], rounds[p], names[q], rounds[q]);
  }

  std::printf(
      "\nmemory %d ms after the window was shown, median MiB\n"
      "  %-34s %10s %10s %10s\n  %-34s %10s %10s %10s\n",
      settings.settle_ms, "", "private", "working", "engine", "", "bytes",
      "set", "holds");
  for (size_t p = 0; p < programs.size(); ++p) {
    const auto private_bytes =
        MedianOf(rounds[p], [](const Round& r) { return r.private_bytes; });
    const auto working_set = MedianOf(
        rounds[p],
        [](const Round& r) -> std::optional<double> { return r.working_set; });
    const auto engine =
        MedianOf(rounds[p], [](const Round& r) { return r.engine_bytes; });
    std::printf("  %-34ls %10s %10s %10s\n", names[p].c_str(),
                Megabytes(private_bytes).c_str(),
                Megabytes(working_set).c_str(), Megabytes(engine).c_str());
  }
  std::printf("differences, median per round\n");
  for (const auto& pair : pairs) {
    // Named apart from the pair: lambdas below capture them.
    const size_t p = pair.first;
    const size_t q = pair.second;
    // The median over the rounds of `value` of a round of program p less
    // that of program q's; with `own`, what the engine holds taken off each
    // first. None when a round lacks the value.
    auto difference = [&](std::optional<double> (*value)(const Round&),
                          bool own) {
      return MedianOfPairs(
          rounds[p], rounds[q],
          [value, own](const Round& x,
                       const Round& y) -> std::optional<double> {
            const std::optional<double> value_x = value(x);
            const std::optional<double> value_y = value(y);
            if (!value_x || !value_y) return std::nullopt;
            const double engine_x = own ? x.engine_bytes.value_or(0) : 0;
            const double engine_y = own ? y.engine_bytes.value_or(0) : 0;
            return (*value_x - engine_x) - (*value_y - engine_y);
          });
    };
    const auto private_bytes = [](const Round& r) { return r.private_bytes; };
    const auto working_set = [](const Round& r) -> std::optional<double> {
      return r.working_set;
    };
    const auto engine = [](const Round& r) -> std::optional<double> {
      return r.engine_bytes.value_or(0);
    };
    std::printf("  %ls - %ls\n", names[p].c_str(), names[q].c_str());
    std::printf("  %-34s %10s %10s %10s\n", "  all",
                Megabytes(difference(private_bytes, false), true).c_str(),
                Megabytes(difference(working_set, false), true).c_str(),
                Megabytes(difference(engine, false), true).c_str());
    std::printf("  %-34s %10s %10s\n", "  less what the engine holds",
                Megabytes(difference(private_bytes, true), true).c_str(),
                Megabytes(difference(working_set, true), true).c_str());
  }

  std::printf("\nprocess start to window shown, ms\n");
  std::printf("%-42s %8s %8s %8s %8s %8s\n", "", "median", "min", "q1", "q3",
              "max");
  std::vector<std::vector<double>> shown(programs.size());
  for (size_t p = 0; p < programs.size(); ++p) {
    for (const Round& round : rounds[p]) {
      shown[p].push_back(*round.at[kWindowShown]);
    }
    PrintRow(names[p], Summarise(shown[p]), "ms", 1000.0);
  }
  std::printf("per round\n");
  for (const auto& [p, q] : pairs) {
    std::vector<double> ratios(shown[p].size());
    for (size_t i = 0; i < ratios.size(); ++i) {
      ratios[i] = shown[p][i] / shown[q][i];
    }
    PrintRow(names[p] + L" / " + names[q], Summarise(ratios), "x", 1.0);
  }
  for (size_t p = 1; p < programs.size(); ++p) {
    for (size_t q = 0; q < p; ++q) {
      std::printf("ratio of medians %ls / %ls: %.2f\n", names[p].c_str(),
                  names[q].c_str(), Median(shown[p]) / Median(shown[q]));
    }
  }
  if (settings.timeline) {
    for (size_t p = 0; p < programs.size(); ++p) {
      if (rounds[p].back().timeline.empty()) continue;
      std::printf("\nthe engine's records of the last round of %ls\n",
                  names[p].c_str());
      PrintTimeline(rounds[p].back());
    }
  }
  uint32_t dropped = 0;
  for (const auto& program_rounds : rounds) {
    for (const Round& round : program_rounds) {
      dropped = std::max(dropped, round.dropped_records);
    }
  }
  if (dropped != 0) {
    std::printf("warning: the engine's trace dropped up to %u records\n",
                dropped);
  }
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
               "[--settle-ms=N] [--timeline] BASELINE PROGRAM...\n");
  return 2;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  Settings settings;
  std::vector<std::filesystem::path> programs;
  for (int i = 1; i < argc; ++i) {
    if (std::wcscmp(argv[i], L"--timeline") == 0) {
      settings.timeline = true;
    } else if (std::wcsncmp(argv[i], L"--", 2) == 0) {
      if (!ReadCount(argv[i], L"--runs", 1, &settings.runs) &&
          !ReadCount(argv[i], L"--warmup", 0, &settings.warmup) &&
          !ReadCount(argv[i], L"--settle-ms", 0, &settings.settle_ms)) {
        return Usage();
      }
    } else {
      programs.push_back(std::filesystem::absolute(argv[i]));
    }
  }
  if (programs.size() < 2) return Usage();

  LARGE_INTEGER frequency;
  QueryPerformanceFrequency(&frequency);
  ticks_per_second = static_cast<double>(frequency.QuadPart);
  const TickClock ticks;

  // The programs started from here find the trace through the environment.
  const std::wstring trace_name = L"Local\\velmo-startup-benchmark-" +
                                  std::to_wstring(GetCurrentProcessId());
  std::unique_ptr<EngineTrace> trace = EngineTrace::Create(trace_name);
  if (trace == nullptr) return 1;
  SetEnvironmentVariableW(stand_in::kEngineTraceVariable, trace_name.c_str());

  // Out of context: the events come to this thread as messages.
  const HWINEVENTHOOK hook =
      SetWinEventHook(EVENT_OBJECT_CREATE, EVENT_OBJECT_CREATE, nullptr,
                      &WindowCreationWatch::OnEvent, 0, 0,
                      WINEVENT_OUTOFCONTEXT | WINEVENT_SKIPOWNPROCESS);
  if (hook == nullptr) {
    std::fprintf(stderr, "cannot watch window events (%lu)\n", GetLastError());
    return 1;
  }

  // rounds[p][round]; the baseline is program 0.
  std::vector<std::vector<Round>> rounds(programs.size());
  int retries = 0;
  for (int round = 0; round < settings.warmup + settings.runs; ++round) {
    for (size_t p = 0; p < programs.size(); ++p) {
      // Under Wine a start now and then fails while the previous process is
      // still being torn down: such a start is tried again, a few times.
      std::optional<Round> measured;
      for (int attempt = 0; attempt < kAttempts && !measured; ++attempt) {
        if (attempt > 0) ++retries;
        measured = MeasureOnce(programs[p], settings, ticks, *trace);
      }
      if (!measured) {
        UnhookWinEvent(hook);
        return 1;
      }
      if (round >= settings.warmup) rounds[p].push_back(*measured);
    }
  }
  UnhookWinEvent(hook);
  Report(programs, rounds, settings);
  if (retries != 0) {
    std::printf("%d start(s) failed and were tried again\n", retries);
  }
  return 0;
}
