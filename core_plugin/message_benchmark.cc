// Message path benchmarks (the standard codec and the firebase_core codec),
// reported against a memcpy of 1 MiB measured in the same run. Absolute times
// depend on the machine and its load; the ratios printed at the end are what we
// compare. Times are the process's CPU time, which a busy machine disturbs less
// than wall-clock time.
//
//   message_benchmark [--benchmark_filter=...]
//
// To add a case: write a function of benchmark::State that calls
// SetMessageBytes() with the size of the message it handles, and register it
// with VELMO_CODEC_BENCHMARK. Every case then appears in the ratio table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core_plugin/host_api.h"
#include "core_plugin/messages.h"
#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"

namespace flutter {
namespace {

constexpr int kRepetitions = 7;
constexpr char kBaselineName[] = "BM_Memcpy1MiB";
constexpr char kMessageBytesCounter[] = "message_bytes";
constexpr size_t kPayloadSize = size_t{1} << 20;
constexpr int kSmallValueCount = 10000;

#define VELMO_CODEC_BENCHMARK(function) \
  BENCHMARK(function)->Repetitions(kRepetitions)

// Records the size of the message one iteration handles, for throughput.
void SetMessageBytes(benchmark::State& state, size_t bytes) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
  state.counters[kMessageBytesCounter] =
      benchmark::Counter(static_cast<double>(bytes));
}

const StandardMessageCodec& Codec() {
  return StandardMessageCodec::GetInstance();
}

EncodableValue BytePayload() {
  std::vector<uint8_t> bytes(kPayloadSize);
  for (size_t i = 0; i < bytes.size(); ++i) {
    bytes[i] = static_cast<uint8_t>(i * 131 + 7);
  }
  return EncodableValue(std::move(bytes));
}

EncodableValue SmallValues() {
  ValueList list;
  list.reserve(kSmallValueCount);
  for (int i = 0; i < kSmallValueCount; ++i) {
    switch (i % 5) {
      case 0:
        list.emplace_back(int32_t{i});
        break;
      case 1:
        list.emplace_back("name-" + std::to_string(i));
        break;
      case 2:
        list.emplace_back(i * 0.5);
        break;
      case 3:
        list.emplace_back(i % 2 == 0);
        break;
      default:
        list.emplace_back(int64_t{i} << 33);
        break;
    }
  }
  return EncodableValue(std::move(list));
}

void BM_Memcpy1MiB(benchmark::State& state) {
  const std::vector<uint8_t> source =
      std::get<std::vector<uint8_t>>(BytePayload());
  std::vector<uint8_t> destination(kPayloadSize);
  for (auto _ : state) {
    std::memcpy(destination.data(), source.data(), kPayloadSize);
    benchmark::DoNotOptimize(destination.data());
    benchmark::ClobberMemory();
  }
  SetMessageBytes(state, kPayloadSize);
}
VELMO_CODEC_BENCHMARK(BM_Memcpy1MiB);

// Encodes `value` with `codec` on every iteration.
void EncodeRepeatedly(benchmark::State& state, const StandardMessageCodec& codec,
                      const EncodableValue& value) {
  size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<std::vector<uint8_t>> message = codec.EncodeMessage(value);
    benchmark::DoNotOptimize(message->data());
    size = message->size();
  }
  SetMessageBytes(state, size);
}

// Decodes the message of `value` with `codec` on every iteration.
void DecodeRepeatedly(benchmark::State& state, const StandardMessageCodec& codec,
                      const EncodableValue& value) {
  const std::unique_ptr<std::vector<uint8_t>> message =
      codec.EncodeMessage(value);
  for (auto _ : state) {
    std::unique_ptr<EncodableValue> decoded = codec.DecodeMessage(*message);
    benchmark::DoNotOptimize(decoded.get());
  }
  SetMessageBytes(state, message->size());
}

void BM_EncodeByteList1MiB(benchmark::State& state) {
  EncodeRepeatedly(state, Codec(), BytePayload());
}
VELMO_CODEC_BENCHMARK(BM_EncodeByteList1MiB);

void BM_DecodeByteList1MiB(benchmark::State& state) {
  DecodeRepeatedly(state, Codec(), BytePayload());
}
VELMO_CODEC_BENCHMARK(BM_DecodeByteList1MiB);

void BM_EncodeSmallValues10k(benchmark::State& state) {
  EncodeRepeatedly(state, Codec(), SmallValues());
}
VELMO_CODEC_BENCHMARK(BM_EncodeSmallValues10k);

void BM_DecodeSmallValues10k(benchmark::State& state) {
  DecodeRepeatedly(state, Codec(), SmallValues());
}
VELMO_CODEC_BENCHMARK(BM_DecodeSmallValues10k);

// A typical first request of the client: the default app with the options a
// google-services file gives.
firebase_core_windows::CoreFirebaseOptions TypicalOptions() {
  firebase_core_windows::CoreFirebaseOptions options(
      "AIzaSyFakeKey0123456789abcdefghijklmnopq",
      "1:123456789012:android:0a1b2c3d4e5f6a7b", "123456789012",
      "velmo-messenger");
  options.set_database_url(
      "https://velmo-messenger-default-rtdb.firebaseio.com");
  options.set_storage_bucket("velmo-messenger.appspot.com");
  return options;
}

void BM_DecodeInitializeAppRequest(benchmark::State& state) {
  DecodeRepeatedly(
      state, firebase_core_windows::GetHostApiCodec(),
      EncodableValue(ValueList{EncodableValue("__FIRAPP_DEFAULT"),
                               EncodableValue(CustomValue(TypicalOptions()))}));
}
VELMO_CODEC_BENCHMARK(BM_DecodeInitializeAppRequest);

void BM_EncodeInitializeAppResponse(benchmark::State& state) {
  EncodeRepeatedly(
      state, firebase_core_windows::GetHostApiCodec(),
      EncodableValue(ValueList{EncodableValue(
          CustomValue(firebase_core_windows::CoreInitializeResponse(
              "__FIRAPP_DEFAULT", TypicalOptions(), ValueMap())))}));
}
VELMO_CODEC_BENCHMARK(BM_EncodeInitializeAppResponse);

// Prints the usual console report, then each case's median time and median
// throughput as ratios to the memcpy baseline.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // Plain text: the output usually goes to a log.
  RatioReporter() : ConsoleReporter(OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred ||
          run.iterations == 0) {
        continue;
      }
      Samples& samples = samples_[run.run_name.function_name];
      const double seconds =
          run.cpu_accumulated_time / static_cast<double>(run.iterations);
      samples.seconds.push_back(seconds);
      const auto bytes = run.counters.find(kMessageBytesCounter);
      if (bytes != run.counters.end() && seconds > 0) {
        samples.bytes_per_second.push_back(bytes->second.value / seconds);
      }
    }
  }

  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto baseline = samples_.find(kBaselineName);
    if (baseline == samples_.end() || baseline->second.seconds.empty()) {
      std::printf("\nNo %s run: no ratios.\n", kBaselineName);
      return;
    }
    const double base_seconds = Median(baseline->second.seconds);
    const double base_rate = Median(baseline->second.bytes_per_second);
    std::printf(
        "\nRelative to %s (medians of the repetitions):\n"
        "%-28s %12s %18s\n",
        kBaselineName, "case", "time ratio", "throughput ratio");
    for (const auto& [name, samples] : samples_) {
      if (name == kBaselineName) continue;
      std::printf("%-28s %12.3f", name.c_str(),
                  Median(samples.seconds) / base_seconds);
      if (!samples.bytes_per_second.empty() && base_rate > 0) {
        std::printf(" %18.3f", Median(samples.bytes_per_second) / base_rate);
      }
      std::printf("\n");
    }
    std::fflush(stdout);
  }

 private:
  struct Samples {
    std::vector<double> seconds;
    std::vector<double> bytes_per_second;
  };

  static double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle]
                                  : (values[middle - 1] + values[middle]) / 2;
  }

  std::map<std::string, Samples> samples_;
};

}  // namespace
}  // namespace flutter

int main(int argc, char** argv) {
  // Repetitions of all cases run in random order, so that load from elsewhere
  // on the machine falls on the baseline and the cases alike.
  std::vector<char*> arguments(argv, argv + argc);
  std::string interleave = "--benchmark_enable_random_interleaving=true";
  const bool chosen =
      std::any_of(arguments.begin(), arguments.end(), [](const char* argument) {
        return std::strstr(argument, "random_interleaving") != nullptr;
      });
  if (!chosen) arguments.insert(arguments.begin() + 1, interleave.data());
  int count = static_cast<int>(arguments.size());
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 1;
  flutter::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
