#include "stand_in/engine/engine_sink.h"

#include <mutex>
#include <string>

#include "stand_in/engine/stand_in_control.h"

namespace stand_in {
namespace {

// The process's line sink. Lines are handed over under the lock, so that a
// sink once replaced is called no more.
struct ProcessLineSink {
  std::mutex mutex;
  StandInLineSink sink = nullptr;  // Guarded by mutex.
  void* context = nullptr;         // Guarded by mutex.
};

ProcessLineSink& TheProcessLineSink() {
  static ProcessLineSink* const sink = new ProcessLineSink();
  return *sink;
}

class ProcessSink : public EngineSink {
 public:
  explicit ProcessSink(FlutterDesktopEngineRef engine) : engine_(engine) {}

  void Write(const EngineLine& line) override {
    ProcessLineSink& process = TheProcessLineSink();
    std::lock_guard<std::mutex> lock(process.mutex);
    if (process.sink == nullptr) return;
    const std::string text = WriteLine(line);
    process.sink(process.context, engine_, text.data(), text.size());
  }

 private:
  const FlutterDesktopEngineRef engine_;
};

}  // namespace

std::unique_ptr<EngineSink> MakeProcessSink(FlutterDesktopEngineRef engine) {
  return std::make_unique<ProcessSink>(engine);
}

void SetProcessLineSink(StandInLineSink sink, void* context) {
  ProcessLineSink& process = TheProcessLineSink();
  std::lock_guard<std::mutex> lock(process.mutex);
  process.sink = sink;
  process.context = context;
}

}  // namespace stand_in
