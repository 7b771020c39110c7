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
#include <any>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <msgpack.hpp>
#include <optional>
#include <string>
#include <vector>

#include "core_plugin/host_api.h"
#include "core_plugin/messages.h"
#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"
#include "engine_client/testing/small_values.h"

namespace flutter {
namespace {

constexpr int kRepetitions = 7;
constexpr char kBaselineName[] = "BM_Memcpy1MiB";
constexpr char kMessageBytesCounter[] = "message_bytes";
// A case's twin over the same values with msgpack-cxx.
constexpr char kPeerSuffix[] = "_msgpack";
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

// Set when a case's result was wrong before timing; the run then fails.
bool check_failed = false;

// Stops `state` with an error unless `ok`: a wrong result must not read as a
// speed-up.
bool Checked(benchmark::State& state, bool ok, const char* what) {
  if (!ok) {
    check_failed = true;
    state.SkipWithError(what);
  }
  return ok;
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

EncodableValue DoublePayload() {
  std::vector<double> doubles(kPayloadSize / sizeof(double));
  for (size_t i = 0; i < doubles.size(); ++i) doubles[i] = i * 0.25 - 7;
  return EncodableValue(std::move(doubles));
}

// Encodes `value` with `codec` on every iteration, after checking once that
// the encoding decodes back to `value`.
void EncodeRepeatedly(benchmark::State& state,
                      const StandardMessageCodec& codec,
                      const EncodableValue& value) {
  // Compared as bytes: custom values compare by identity.
  const std::unique_ptr<std::vector<uint8_t>> encoded =
      codec.EncodeMessage(value);
  const std::unique_ptr<EncodableValue> back = codec.DecodeMessage(*encoded);
  if (!Checked(state, back && *codec.EncodeMessage(*back) == *encoded,
               "encoding does not read back")) {
    return;
  }
  size_t size = 0;
  for (auto _ : state) {
    std::unique_ptr<std::vector<uint8_t>> message = codec.EncodeMessage(value);
    benchmark::DoNotOptimize(message->data());
    size = message->size();
  }
  SetMessageBytes(state, size);
}

// Decodes the message of `value` with `codec` on every iteration, after
// checking once that it decodes to `value`.
void DecodeRepeatedly(benchmark::State& state,
                      const StandardMessageCodec& codec,
                      const EncodableValue& value) {
  const std::unique_ptr<std::vector<uint8_t>> message =
      codec.EncodeMessage(value);
  const std::unique_ptr<EncodableValue> once = codec.DecodeMessage(*message);
  if (!Checked(state, once && *codec.EncodeMessage(*once) == *message,
               "decoding is wrong")) {
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<EncodableValue> decoded = codec.DecodeMessage(*message);
    benchmark::DoNotOptimize(decoded.get());
  }
  SetMessageBytes(state, message->size());
}

// ---- The same values with msgpack-cxx ---------------------------------------

using MsgpackPacker = msgpack::packer<msgpack::sbuffer>;

void PackSmallValues(MsgpackPacker& packer) {
  packer.pack_array(kSmallValueCount);
  for (int i = 0; i < kSmallValueCount; ++i) {
    switch (i % 5) {
      case 0:
        packer.pack_int32(i);
        break;
      case 1: {
        const std::string name = "name-" + std::to_string(i);
        packer.pack_str(static_cast<uint32_t>(name.size()));
        packer.pack_str_body(name.data(), static_cast<uint32_t>(name.size()));
        break;
      }
      case 2:
        packer.pack_double(i * 0.5);
        break;
      case 3:
        if (i % 2 == 0) {
          packer.pack_true();
        } else {
          packer.pack_false();
        }
        break;
      default:
        packer.pack_int64(int64_t{i} << 33);
        break;
    }
  }
}

// The small values as msgpack objects in a zone, packed from the objects as
// msgpack-cxx users hold them.
struct MsgpackSmallValues {
  msgpack::object_handle handle;
  MsgpackSmallValues() {
    msgpack::sbuffer buffer;
    MsgpackPacker packer(buffer);
    PackSmallValues(packer);
    handle = msgpack::unpack(buffer.data(), buffer.size());
  }
};

void MsgpackEncodeRepeatedly(benchmark::State& state,
                             const msgpack::object& object) {
  size_t size = 0;
  for (auto _ : state) {
    msgpack::sbuffer buffer;
    msgpack::pack(buffer, object);
    benchmark::DoNotOptimize(buffer.data());
    size = buffer.size();
  }
  SetMessageBytes(state, size);
}

// Unpacks `bytes` on every iteration into an owned object (strings and binary
// copied into the object's zone, as our decoding owns its content).
void MsgpackDecodeRepeatedly(benchmark::State& state,
                             const msgpack::sbuffer& bytes,
                             uint32_t expected_size) {
  const msgpack::object_handle once =
      msgpack::unpack(bytes.data(), bytes.size());
  const msgpack::object& object = once.get();
  const uint32_t size =
      object.type == msgpack::type::ARRAY ? object.via.array.size
      : object.type == msgpack::type::BIN ? object.via.bin.size
                                          : 0;
  if (!Checked(state, size == expected_size, "msgpack decoding is wrong")) {
    return;
  }
  for (auto _ : state) {
    msgpack::object_handle handle = msgpack::unpack(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(handle.get().via.array.ptr);
  }
  SetMessageBytes(state, bytes.size());
}

msgpack::sbuffer PackedBytePayload() {
  const std::vector<uint8_t> bytes =
      std::get<std::vector<uint8_t>>(BytePayload());
  msgpack::sbuffer buffer;
  MsgpackPacker packer(buffer);
  packer.pack_bin(static_cast<uint32_t>(bytes.size()));
  packer.pack_bin_body(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<uint32_t>(bytes.size()));
  return buffer;
}

msgpack::sbuffer PackedDoublePayload() {
  const EncodableValue payload = DoublePayload();
  const auto& doubles = std::get<std::vector<double>>(payload);
  msgpack::sbuffer buffer;
  MsgpackPacker packer(buffer);
  packer.pack_array(static_cast<uint32_t>(doubles.size()));
  for (double d : doubles) packer.pack_double(d);
  return buffer;
}

// ---- Cases ------------------------------------------------------------------

void BM_EncodeByteList1MiB(benchmark::State& state) {
  EncodeRepeatedly(state, Codec(), BytePayload());
}
VELMO_CODEC_BENCHMARK(BM_EncodeByteList1MiB);

void BM_EncodeByteList1MiB_msgpack(benchmark::State& state) {
  const msgpack::sbuffer bytes = PackedBytePayload();
  const msgpack::object_handle object =
      msgpack::unpack(bytes.data(), bytes.size());
  MsgpackEncodeRepeatedly(state, object.get());
}
VELMO_CODEC_BENCHMARK(BM_EncodeByteList1MiB_msgpack);

void BM_DecodeByteList1MiB(benchmark::State& state) {
  DecodeRepeatedly(state, Codec(), BytePayload());
}
VELMO_CODEC_BENCHMARK(BM_DecodeByteList1MiB);

void BM_DecodeByteList1MiB_msgpack(benchmark::State& state) {
  MsgpackDecodeRepeatedly(state, PackedBytePayload(), kPayloadSize);
}
VELMO_CODEC_BENCHMARK(BM_DecodeByteList1MiB_msgpack);

void BM_EncodeDoubleList1MiB(benchmark::State& state) {
  EncodeRepeatedly(state, Codec(), DoublePayload());
}
VELMO_CODEC_BENCHMARK(BM_EncodeDoubleList1MiB);

void BM_EncodeDoubleList1MiB_msgpack(benchmark::State& state) {
  const msgpack::sbuffer bytes = PackedDoublePayload();
  const msgpack::object_handle object =
      msgpack::unpack(bytes.data(), bytes.size());
  MsgpackEncodeRepeatedly(state, object.get());
}
VELMO_CODEC_BENCHMARK(BM_EncodeDoubleList1MiB_msgpack);

void BM_DecodeDoubleList1MiB(benchmark::State& state) {
  DecodeRepeatedly(state, Codec(), DoublePayload());
}
VELMO_CODEC_BENCHMARK(BM_DecodeDoubleList1MiB);

void BM_DecodeDoubleList1MiB_msgpack(benchmark::State& state) {
  MsgpackDecodeRepeatedly(state, PackedDoublePayload(),
                          kPayloadSize / sizeof(double));
}
VELMO_CODEC_BENCHMARK(BM_DecodeDoubleList1MiB_msgpack);

void BM_EncodeSmallValues10k(benchmark::State& state) {
  EncodeRepeatedly(state, Codec(), test::SmallValues(kSmallValueCount));
}
VELMO_CODEC_BENCHMARK(BM_EncodeSmallValues10k);

void BM_EncodeSmallValues10k_msgpack(benchmark::State& state) {
  const MsgpackSmallValues values;
  MsgpackEncodeRepeatedly(state, values.handle.get());
}
VELMO_CODEC_BENCHMARK(BM_EncodeSmallValues10k_msgpack);

void BM_DecodeSmallValues10k(benchmark::State& state) {
  DecodeRepeatedly(state, Codec(), test::SmallValues(kSmallValueCount));
}
VELMO_CODEC_BENCHMARK(BM_DecodeSmallValues10k);

void BM_DecodeSmallValues10k_msgpack(benchmark::State& state) {
  msgpack::sbuffer bytes;
  MsgpackPacker packer(bytes);
  PackSmallValues(packer);
  MsgpackDecodeRepeatedly(state, bytes, kSmallValueCount);
}
VELMO_CODEC_BENCHMARK(BM_DecodeSmallValues10k_msgpack);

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

constexpr char kDefaultApp[] = "__FIRAPP_DEFAULT";

EncodableValue InitializeAppRequest() {
  return EncodableValue(
      ValueList{EncodableValue(kDefaultApp),
                EncodableValue(CustomValue(TypicalOptions()))});
}

// What the host does with one request: decode it, build the response from
// the app's name and options, and encode the reply envelope.
std::unique_ptr<std::vector<uint8_t>> AnswerInitializeApp(
    const std::vector<uint8_t>& request) {
  const StandardMessageCodec& codec = firebase_core_windows::GetHostApiCodec();
  std::unique_ptr<EncodableValue> decoded = codec.DecodeMessage(request);
  if (!decoded) return nullptr;
  auto& arguments = std::get<ValueList>(*decoded);
  auto& name = std::get<std::string>(arguments.at(0));
  auto& options = std::any_cast<firebase_core_windows::CoreFirebaseOptions&>(
      std::get<CustomValue>(arguments.at(1)).value());
  // The decoded name and options answered as they are, as the msgpack-cxx
  // answer below packs the fields it read: each side copies every text out of
  // the request once.
  return codec.EncodeMessage(firebase_core_windows::SuccessEnvelope(
      CustomValue(firebase_core_windows::CoreInitializeResponse(
          std::move(name), std::move(options), ValueMap()))));
}

void BM_DecodeInitializeAppRequest(benchmark::State& state) {
  DecodeRepeatedly(state, firebase_core_windows::GetHostApiCodec(),
                   InitializeAppRequest());
}
VELMO_CODEC_BENCHMARK(BM_DecodeInitializeAppRequest);

void BM_EncodeInitializeAppResponse(benchmark::State& state) {
  EncodeRepeatedly(state, firebase_core_windows::GetHostApiCodec(),
                   EncodableValue(ValueList{EncodableValue(CustomValue(
                       firebase_core_windows::CoreInitializeResponse(
                           kDefaultApp, TypicalOptions(), ValueMap())))}));
}
VELMO_CODEC_BENCHMARK(BM_EncodeInitializeAppResponse);

void BM_InitializeAppRoundTrip(benchmark::State& state) {
  const std::vector<uint8_t> request =
      *firebase_core_windows::GetHostApiCodec().EncodeMessage(
          InitializeAppRequest());
  const std::unique_ptr<std::vector<uint8_t>> expected =
      firebase_core_windows::GetHostApiCodec().EncodeMessage(
          EncodableValue(ValueList{EncodableValue(
              CustomValue(firebase_core_windows::CoreInitializeResponse(
                  kDefaultApp, TypicalOptions(), ValueMap())))}));
  const std::unique_ptr<std::vector<uint8_t>> once =
      AnswerInitializeApp(request);
  if (!Checked(state, once && *once == *expected, "answer is wrong")) return;
  for (auto _ : state) {
    std::unique_ptr<std::vector<uint8_t>> answer = AnswerInitializeApp(request);
    benchmark::DoNotOptimize(answer->data());
  }
  SetMessageBytes(state, request.size());
}
VELMO_CODEC_BENCHMARK(BM_InitializeAppRoundTrip);

// The options as fields, as a msgpack-cxx user would hold them.
struct MsgpackOptions {
  std::string required[4];
  std::optional<std::string> optional[10];
};

void PackString(MsgpackPacker& packer, const std::string& text) {
  packer.pack_str(static_cast<uint32_t>(text.size()));
  packer.pack_str_body(text.data(), static_cast<uint32_t>(text.size()));
}

void PackOptions(MsgpackPacker& packer, const MsgpackOptions& options) {
  packer.pack_array(14);
  for (const std::string& field : options.required) PackString(packer, field);
  for (const std::optional<std::string>& field : options.optional) {
    if (field) {
      PackString(packer, *field);
    } else {
      packer.pack_nil();
    }
  }
}

MsgpackOptions TypicalMsgpackOptions() {
  const flutter::ValueList list = TypicalOptions().ToValueList();
  MsgpackOptions options;
  for (size_t i = 0; i < 14; ++i) {
    const auto* text = std::get_if<std::string>(&list[i]);
    if (i < 4) {
      options.required[i] = *text;
    } else if (text != nullptr) {
      options.optional[i - 4] = *text;
    }
  }
  return options;
}

// The same answer with msgpack-cxx: unpack [name, options], read the fields
// into owned strings, pack [[name, options, nil, {}]].
std::unique_ptr<msgpack::sbuffer> MsgpackAnswerInitializeApp(
    const msgpack::sbuffer& request) {
  const msgpack::object_handle handle =
      msgpack::unpack(request.data(), request.size());
  const msgpack::object& arguments = handle.get();
  if (arguments.type != msgpack::type::ARRAY || arguments.via.array.size < 2) {
    return nullptr;
  }
  const msgpack::object& name_object = arguments.via.array.ptr[0];
  const msgpack::object& fields = arguments.via.array.ptr[1];
  if (name_object.type != msgpack::type::STR ||
      fields.type != msgpack::type::ARRAY || fields.via.array.size < 14) {
    return nullptr;
  }
  const std::string name(name_object.via.str.ptr, name_object.via.str.size);
  MsgpackOptions options;
  for (uint32_t i = 0; i < 14; ++i) {
    const msgpack::object& field = fields.via.array.ptr[i];
    if (field.type == msgpack::type::NIL && i >= 4) continue;
    if (field.type != msgpack::type::STR) return nullptr;
    std::string text(field.via.str.ptr, field.via.str.size);
    if (i < 4) {
      options.required[i] = std::move(text);
    } else {
      options.optional[i - 4] = std::move(text);
    }
  }
  auto answer = std::make_unique<msgpack::sbuffer>();
  MsgpackPacker packer(*answer);
  packer.pack_array(1);
  packer.pack_array(4);
  PackString(packer, name);
  PackOptions(packer, options);
  packer.pack_nil();
  packer.pack_map(0);
  return answer;
}

void BM_InitializeAppRoundTrip_msgpack(benchmark::State& state) {
  msgpack::sbuffer request;
  MsgpackPacker packer(request);
  packer.pack_array(2);
  PackString(packer, kDefaultApp);
  PackOptions(packer, TypicalMsgpackOptions());
  const std::unique_ptr<msgpack::sbuffer> once =
      MsgpackAnswerInitializeApp(request);
  if (!Checked(state, once && once->size() > request.size(),
               "msgpack answer is wrong")) {
    return;
  }
  for (auto _ : state) {
    std::unique_ptr<msgpack::sbuffer> answer =
        MsgpackAnswerInitializeApp(request);
    benchmark::DoNotOptimize(answer->data());
  }
  SetMessageBytes(state, request.size());
}
VELMO_CODEC_BENCHMARK(BM_InitializeAppRoundTrip_msgpack);

// Prints the usual console report, then each case's median time and its
// spread beside msgpack-cxx's, and the median time and throughput as ratios to
// the memcpy baseline.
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
        "\nMedians of the repetitions (spread: (slowest - fastest) / median); "
        "each case beside\nmsgpack-cxx on the same values and against %s "
        "(time ratio, and throughput\nratio over the case's message bytes):\n"
        "%-30s %10s %7s %11s %7s %9s %10s %11s\n",
        kBaselineName, "case", "ours (us)", "spread", "msgpack(us)", "spread",
        "/msgpack", "/memcpy t", "memcpy thr");
    std::printf("%-30s %10.3f %6.1f%%\n", kBaselineName, base_seconds * 1e6,
                Spread(baseline->second.seconds));
    for (const auto& [name, samples] : samples_) {
      if (name == kBaselineName || EndsWith(name, kPeerSuffix)) continue;
      const double ours = Median(samples.seconds);
      std::printf("%-30s %10.3f %6.1f%%", name.c_str(), ours * 1e6,
                  Spread(samples.seconds));
      const auto peer = samples_.find(name + kPeerSuffix);
      if (peer != samples_.end() && !peer->second.seconds.empty()) {
        const double theirs = Median(peer->second.seconds);
        std::printf(" %11.3f %6.1f%% %9.3f", theirs * 1e6,
                    Spread(peer->second.seconds), ours / theirs);
      } else {
        std::printf(" %11s %7s %9s", "-", "-", "-");
      }
      std::printf(" %10.3f", ours / base_seconds);
      if (!samples.bytes_per_second.empty() && base_rate > 0) {
        std::printf(" %11.3f", Median(samples.bytes_per_second) / base_rate);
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

  static bool EndsWith(const std::string& text, const char* suffix) {
    const size_t length = std::strlen(suffix);
    return text.size() >= length &&
           text.compare(text.size() - length, length, suffix) == 0;
  }

  // (slowest - fastest) / median, in percent.
  static double Spread(const std::vector<double>& values) {
    const auto [fastest, slowest] =
        std::minmax_element(values.begin(), values.end());
    const double median = Median(values);
    return median > 0 ? 100 * (*slowest - *fastest) / median : 0;
  }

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
  if (flutter::check_failed) {
    std::fputs("message_benchmark: a case gave a wrong result\n", stderr);
    return 1;
  }
  return 0;
}
