// Heap held while messages are decoded, hostile or not, measured with a
// counting allocator (testing/heap_counter.cc).
// The bound is 4 bytes per message byte plus 64 KiB, where the values in
// memory allow it: a list of many small values holds one value object per
// element, larger than its wire form, so for it the bound is that.

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine_client/encodable_value.h"
#include "engine_client/standard_codec.h"
#include "engine_client/testing/heap_counter.h"
#include "engine_client/testing/minimal_reader.h"
#include "engine_client/testing/small_values.h"
#include "gtest/gtest.h"
#include "testing/stderr_capture.h"

namespace flutter {
namespace {

constexpr size_t kSlack = size_t{64} << 10;

// The most heap live at once while `message` is decoded and the value held,
// read by the codec or by a reader that cannot tell its remaining bytes.
size_t PeakWhileDecoding(const std::vector<uint8_t>& message,
                         bool unknown_size) {
  test::StderrCapture quiet;  // Hostile messages print failure lines.
  const size_t before = test::LiveHeapBytes();
  test::ResetPeakHeap();
  if (unknown_size) {
    test::MinimalReader reader(message);
    const EncodableValue value =
        StandardCodecSerializer::GetInstance().ReadValue(&reader);
  } else {
    std::unique_ptr<EncodableValue> value =
        StandardMessageCodec::GetInstance().DecodeMessage(message);
    EXPECT_NE(value, nullptr);
  }
  const size_t peak = test::PeakHeapBytes() - before;
  quiet.Finish();
  return peak;
}

std::vector<uint8_t> Encoded(const EncodableValue& value) {
  return *StandardMessageCodec::GetInstance().EncodeMessage(value);
}

TEST(DecodeMemoryTest, PeakHeapStaysWithinItsBound) {
  std::vector<uint8_t> bomb;
  for (int i = 0; i < 100000; ++i) bomb.insert(bomb.end(), {0x0c, 0x01});
  // A list that declares 2^32 - 1 elements, then holds a few.
  std::vector<uint8_t> declared = {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (int i = 0; i < 1000; ++i) declared.push_back(0x01);
  // The same with a few elements, a map, a byte list and a string, for a
  // reader that cannot tell its size. (Its list grows as elements are read;
  // a thousand one-byte elements would be a thousand values, more than four
  // times their bytes, as for the small values.)
  const std::vector<uint8_t> declared_few = {0x0c, 0xff, 0xff, 0xff, 0xff,
                                             0xff, 1,    2,    0,    1};
  std::vector<uint8_t> declared_map = {0x0d, 0xff, 0xff, 0xff, 0xff, 0xff};
  for (int i = 0; i < 500; ++i) declared_map.insert(declared_map.end(), {3, 4});
  const std::vector<uint8_t> declared_bytes = {0x08, 0xff, 0xff, 0xff,
                                               0xff, 0xff, 1,    2};
  const std::vector<uint8_t> declared_string = {0x07, 0xff, 0xff, 0xff,
                                                0xff, 0xff, 0x61};
  const std::vector<uint8_t> small = Encoded(test::SmallValues(10000));
  // 63 lists in each other, each declaring 2^32 - 1 elements: each may only
  // reserve for half of what its parent could.
  std::vector<uint8_t> nested_declared;
  for (int i = 0; i < 63; ++i) {
    nested_declared.insert(nested_declared.end(),
                           {0x0c, 0xff, 0xff, 0xff, 0xff, 0xff});
  }
  nested_declared.push_back(0x01);
  // 2,000 strings that each declare 65,535 bytes, in a list: each string's
  // declared length fits the step a reader of unknown size may read ahead.
  std::vector<uint8_t> declared_strings = {0x0c, 0xfe, 0xd0, 0x07};
  for (int i = 0; i < 2000; ++i) {
    declared_strings.insert(declared_strings.end(), {0x07, 0xfe, 0xff, 0xff});
  }
  struct Case {
    const char* name;
    std::vector<uint8_t> message;
    bool unknown_size;
    size_t bound;
  };
  const Case kCases[] = {
      {"1 MiB byte list", Encoded(std::vector<uint8_t>(size_t{1} << 20, 7)),
       false, 0},
      {"1 MiB double list", Encoded(std::vector<double>(size_t{1} << 17, 2.5)),
       false, 0},
      {"list declaring 4 GiB of elements", declared, false, 0},
      {"nesting bomb", bomb, false, 0},
      {"63 nested lists declaring 4 GiB each", nested_declared, false, 0},
      {"10,000 small values", small, false,
       10000 * sizeof(EncodableValue) + kSlack},
      // Through a reader that cannot tell its remaining bytes.
      {"unknown size: list declaring 4 GiB", declared_few, true, 0},
      {"unknown size: map declaring 4 GiB", declared_map, true, 0},
      {"unknown size: byte list declaring 4 GiB", declared_bytes, true, 0},
      {"unknown size: string declaring 4 GiB", declared_string, true, 0},
      {"unknown size: nesting bomb", bomb, true, 0},
      {"unknown size: 2,000 strings declaring 64 KiB", declared_strings, true,
       0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const size_t peak = PeakWhileDecoding(c.message, c.unknown_size);
    const size_t bound = c.bound != 0 ? c.bound : 4 * c.message.size() + kSlack;
    std::printf("%-40s message %8zu B  peak heap %9zu B  (%.2f x message)\n",
                c.name, c.message.size(), peak,
                static_cast<double>(peak) / c.message.size());
    EXPECT_LE(peak, bound);
  }
}

}  // namespace
}  // namespace flutter
