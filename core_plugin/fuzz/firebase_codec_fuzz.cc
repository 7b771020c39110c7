// Feeds any bytes to the firebase_core codec and to the host API handlers.
//
// The first input byte selects the mode; the rest is the message.
//   bit 0 clear: decode with the firebase codec. A decoded value must encode,
//     decode again and encode to the same bytes (unless the standard format
//     itself cannot carry it unchanged, see UnstableOnRoundTrip). With bit 1
//     set, a subclass of the serializer that overrides nothing must also read
//     the same value.
//   bit 0 set: deliver the message to one of the six channel handlers
//     (bits 1-3, modulo 6) whose operation behaves as bits 4-7 (modulo 5)
//     say. Every request must be answered at most once, exactly once unless
//     the operation keeps its result, and every answer must be empty or an
//     envelope of one or three elements.

#include <any>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "core_plugin/host_api.h"
#include "core_plugin/messages.h"
#include "core_plugin/testing/fake_binary_messenger.h"
#include "engine_client/testing/fuzz_failure_lines.h"

namespace firebase_core_windows {
namespace {

using test::FailFuzzTarget;

using flutter::EncodableValue;
using flutter::ValueList;
using flutter::ValueMap;

enum class Behaviour { kSucceed, kFail, kRaise, kRaiseOther, kNeverAnswer };

Behaviour behaviour = Behaviour::kSucceed;

void Act() {
  if (behaviour == Behaviour::kRaise) throw std::runtime_error("raised");
  if (behaviour == Behaviour::kRaiseOther) throw 1;
}

class FuzzCoreApi : public FirebaseCoreHostApi {
 public:
  void initializeApp(const std::string& app_name,
                     const CoreFirebaseOptions& request,
                     ResultCallback<CoreInitializeResponse> result) override {
    Act();
    if (behaviour == Behaviour::kNeverAnswer) return;
    if (behaviour == Behaviour::kFail) return result(FlutterError("c", "m"));
    result(CoreInitializeResponse(app_name, request, ValueMap{}));
  }
  void initializeCore(ResultCallback<ValueList> result) override {
    Act();
    if (behaviour == Behaviour::kNeverAnswer) return;
    if (behaviour == Behaviour::kFail) return result(FlutterError("c"));
    result(ValueList{});
  }
  void optionsFromResource(
      ResultCallback<CoreFirebaseOptions> result) override {
    Act();
    if (behaviour == Behaviour::kNeverAnswer) return;
    if (behaviour == Behaviour::kFail) return result(FlutterError("c"));
    result(CoreFirebaseOptions("k", "a", "s", "p"));
  }
};

class FuzzAppApi : public FirebaseAppHostApi {
 public:
  void setAutomaticDataCollectionEnabled(const std::string&, bool,
                                         VoidResultCallback result) override {
    Answer(result);
  }
  void setAutomaticResourceManagementEnabled(
      const std::string&, bool, VoidResultCallback result) override {
    Answer(result);
  }
  void delete_(const std::string&, VoidResultCallback result) override {
    Answer(result);
  }

 private:
  static void Answer(const VoidResultCallback& result) {
    Act();
    if (behaviour == Behaviour::kNeverAnswer) return;
    if (behaviour == Behaviour::kFail) return result(FlutterError("c"));
    result(std::nullopt);
  }
};

template <typename T>
bool AnyNaN(const std::vector<T>& list) {
  for (T element : list) {
    if (element != element) return true;
  }
  return false;
}

// Whether a second decoding of the encoding of `value` may differ for reasons
// of the value order, not of this codec: a map key holding a NaN orders with
// nothing, and a key holding a custom value orders by the storage location of
// the value object, so the order of such a map's entries depends on insertion
// order and memory layout. (Empty typed lists are checked: the writer pads
// them as the reader skips.)
bool UnstableOnRoundTrip(const EncodableValue& value, bool in_key) {
  switch (value.index()) {
    case 4: {
      const double number = std::get<double>(value);
      return in_key && number != number;
    }
    case 9:
      return in_key && AnyNaN(std::get<std::vector<double>>(value));
    case 13:
      return in_key && AnyNaN(std::get<std::vector<float>>(value));
    case 10:
      for (const EncodableValue& element : std::get<ValueList>(value)) {
        if (UnstableOnRoundTrip(element, in_key)) return true;
      }
      return false;
    case 11:
      for (const auto& entry : std::get<ValueMap>(value)) {
        if (UnstableOnRoundTrip(entry.first, true) ||
            UnstableOnRoundTrip(entry.second, in_key)) {
          return true;
        }
      }
      return false;
    case 12: {
      if (in_key) return true;
      const auto* response = std::any_cast<CoreInitializeResponse>(
          &std::get<flutter::CustomValue>(value).value());
      return response != nullptr &&
             UnstableOnRoundTrip(EncodableValue(response->extra_values()),
                                 in_key);
    }
    default:
      return false;
  }
}

// Decodes with `codec`; when a value comes back (and the standard format can
// carry it unchanged), requires that its encoding decodes and encodes again
// to the same bytes. Returns that encoding, or null.
std::unique_ptr<std::vector<uint8_t>> CheckRoundTrip(
    const flutter::StandardMessageCodec& codec, const uint8_t* data,
    size_t size) {
  const std::unique_ptr<EncodableValue> value = codec.DecodeMessage(data, size);
  if (!value || UnstableOnRoundTrip(*value, false)) return nullptr;
  std::unique_ptr<std::vector<uint8_t>> first = codec.EncodeMessage(*value);
  const std::unique_ptr<EncodableValue> again = codec.DecodeMessage(*first);
  if (!again) FailFuzzTarget("own encoding failed to decode");
  const std::unique_ptr<std::vector<uint8_t>> second =
      codec.EncodeMessage(*again);
  if (*first != *second) {
    FailFuzzTarget("second encoding differs from the first");
  }
  return first;
}

// Overrides nothing, so it must read every message as the class itself.
class SameAsPigeon : public PigeonInternalCodecSerializer {};

void FuzzCodec(bool compare_subclass, const uint8_t* data, size_t size) {
  const std::unique_ptr<std::vector<uint8_t>> own =
      CheckRoundTrip(GetHostApiCodec(), data, size);
  if (!compare_subclass) return;
  static const SameAsPigeon same;
  const flutter::StandardMessageCodec& same_codec =
      flutter::StandardMessageCodec::GetInstance(&same);
  const std::unique_ptr<EncodableValue> read =
      same_codec.DecodeMessage(data, size);
  if ((own != nullptr) !=
          (read != nullptr && !UnstableOnRoundTrip(*read, false)) ||
      (own && *own != *same_codec.EncodeMessage(*read))) {
    FailFuzzTarget("the serializer reads a message unlike its subclass");
  }
}

void FuzzHostApi(uint8_t selector, const uint8_t* data, size_t size) {
  static FuzzCoreApi core_api;
  static FuzzAppApi app_api;
  static test::FakeBinaryMessenger messenger;
  static const bool set_up = [] {
    FirebaseCoreHostApi::SetUp(&messenger, &core_api);
    FirebaseAppHostApi::SetUp(&messenger, &app_api);
    return true;
  }();
  (void)set_up;
  static const char* const kChannels[] = {
      kInitializeAppChannel,
      kInitializeCoreChannel,
      kOptionsFromResourceChannel,
      kSetAutomaticDataCollectionEnabledChannel,
      kSetAutomaticResourceManagementEnabledChannel,
      kDeleteChannel,
  };

  behaviour = static_cast<Behaviour>((selector >> 4) % 5);
  const char* channel = kChannels[((selector >> 1) & 7) % 6];
  const std::shared_ptr<test::FakeBinaryMessenger::Replies> replies =
      messenger.Deliver(channel, data, size);
  if (!replies) FailFuzzTarget("no handler on the channel");
  if (replies->answers.size() > 1) FailFuzzTarget("a request answered twice");
  if (replies->answers.empty()) {
    // Only an operation that keeps its result leaves a request unanswered.
    if (behaviour != Behaviour::kNeverAnswer)
      FailFuzzTarget("a request left unanswered");
    return;
  }
  const std::vector<uint8_t>& answer = replies->answers.front();
  if (answer.empty()) return;  // The request could not be decoded.
  const std::unique_ptr<EncodableValue> envelope =
      GetHostApiCodec().DecodeMessage(answer);
  if (!envelope) FailFuzzTarget("an answer that does not decode");
  const auto* list = std::get_if<ValueList>(envelope.get());
  if (list == nullptr || (list->size() != 1 && list->size() != 3)) {
    FailFuzzTarget("an answer that is no envelope");
  }
}

}  // namespace
}  // namespace firebase_core_windows

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  test::BufferFailureLines();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  if ((data[0] & 1) == 0) {
    firebase_core_windows::FuzzCodec((data[0] & 2) != 0, data + 1, size - 1);
  } else {
    firebase_core_windows::FuzzHostApi(data[0], data + 1, size - 1);
  }
  return 0;
}
