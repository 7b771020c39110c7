#include "stand_in/engine/engine_trace.h"

#include <windows.h>

#include <atomic>

#include "base/win32_handles.h"

namespace stand_in {
namespace {

// Set while the library is initialised, before any thread can record, and
// kept for the life of the process; none without a trace.
EngineTraceHeader* trace = nullptr;
EngineTraceRecord* records = nullptr;

std::atomic<int64_t> engine_bytes{0};

constexpr DWORD kLongestName = 256;

void CALLBACK OnEntryPoint(ULONG_PTR /*unused*/) {
  RecordEngineTrace(TraceEvent::kEntryPoint, TraceSite::kNone);
}

}  // namespace

void OpenEngineTrace() {
  wchar_t name[kLongestName];
  const DWORD length =
      GetEnvironmentVariableW(kEngineTraceVariable, name, kLongestName);
  if (length == 0 || length >= kLongestName) return;
  const base::UniqueKernelHandle mapping(
      OpenFileMappingW(FILE_MAP_READ | FILE_MAP_WRITE, FALSE, name));
  if (!mapping) return;
  // Mapped for the life of the process: records may come until its end.
  base::UniqueMappedView view(
      MapViewOfFile(mapping.get(), FILE_MAP_READ | FILE_MAP_WRITE, 0, 0, 0));
  if (!view) return;
  MEMORY_BASIC_INFORMATION region = {};
  if (VirtualQuery(view.get(), &region, sizeof(region)) != sizeof(region)) {
    return;
  }
  auto* header = static_cast<EngineTraceHeader*>(view.get());
  if (region.RegionSize < sizeof(EngineTraceHeader) ||
      header->magic != kEngineTraceMagic ||
      header->capacity > (region.RegionSize - sizeof(EngineTraceHeader)) /
                             sizeof(EngineTraceRecord)) {
    return;
  }
  records = reinterpret_cast<EngineTraceRecord*>(header + 1);
  trace = static_cast<EngineTraceHeader*>(view.release());
  RecordEngineTrace(TraceEvent::kLoaded, TraceSite::kNone);
  // The loader runs the APCs queued while it initialises libraries once it
  // has initialised them all, just before the program's entry point.
  QueueUserAPC(&OnEntryPoint, GetCurrentThread(), 0);
}

void RecordEngineTrace(TraceEvent event, TraceSite site, uint32_t detail) {
  EngineTraceHeader* const header = trace;
  if (header == nullptr) return;
  const long index = InterlockedIncrement(&header->count) - 1;
  if (index < 0 || static_cast<uint32_t>(index) >= header->capacity) return;
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  EngineTraceRecord& record = records[index];
  record.ticks = now.QuadPart;
  record.thread_id = GetCurrentThreadId();
  record.event = event;
  record.site = site;
  record.detail = detail;
  record.reserved = 0;
  record.engine_bytes = engine_bytes.load(std::memory_order_relaxed);
}

void AddEngineBytes(int64_t delta) {
  engine_bytes.fetch_add(delta, std::memory_order_relaxed);
}

}  // namespace stand_in
