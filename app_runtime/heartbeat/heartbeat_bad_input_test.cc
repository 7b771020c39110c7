// Feeds the heartbeat reader a deterministic stream of generated and mutated
// buffers built from files written by Save, from valid buffers of other
// layouts (a google-services configuration, hand-made tables) and from
// layouts that share tables and vectors. Every input must end in the
// reader's defined result without a crash:
//   - the reader's verification agrees with the generated verifier;
//   - a refused buffer reads as the empty record;
//   - an accepted buffer reads as a record that survives a rewrite;
//   - through a real file, Load returns true with the same record, and a
//     file over the size limit returns false with its message and leaves the
//     record alone.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include "app_runtime/config/google_services_schema.h"
#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_log_generated.h"
#include "app_runtime/heartbeat/heartbeat_storage.h"
#include "app_runtime/testing/heartbeat_test_support.h"
#include "flatbuffers/flatbuffers.h"
#include "flatbuffers/idl.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/random.h"

namespace firebase {
namespace heartbeat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ReadWholeFile;
using test::WriteWholeFile;
using testing::CapturingLogger;
using testing::Put32;
using testing::RemoveWithTemporaries;
using testing::SharedHeartbeatLayout;
using testing::UniqueHeartbeatId;

constexpr int kInputCount = 100000;
// Every kFileEvery-th input also goes through a real file and Load.
constexpr int kFileEvery = 97;
// Every kOversizeEvery-th input is padded past the size limit and loaded.
constexpr int kOversizeEvery = 4999;
// Inputs up to this size are also checked against the generated verifier,
// whose time grows with the product of shared entries and dates.
constexpr std::size_t kCrossCheckLimit = 1 << 16;
constexpr std::uint64_t kSeed = 0x4845415254424541;  // Fixed: runs repeat.

using test::Random;

Bytes ToBytes(const std::string& text) {
  return Bytes(text.begin(), text.end());
}

Bytes Finished(const flatbuffers::FlatBufferBuilder& builder) {
  return Bytes(builder.GetBufferPointer(),
               builder.GetBufferPointer() + builder.GetSize());
}

// Records saved through the storage: the seed corpus is what Save writes.
std::vector<HeartbeatRecord> SeedRecords() {
  std::vector<HeartbeatRecord> records;
  records.push_back({});
  records.push_back({"2024-03-07", {}});
  records.push_back({"2024-03-07", {{"fire-cpp/12.7.0", {"2024-03-07"}}}});
  records.push_back({"2024-03-09",
                     {{"a/1", {"2024-03-01", "2024-03-02"}},
                      {"b/2 c/3", {"2024-03-09"}},
                      {"", {"2024-03-05"}},
                      {"lonely", {}}}});
  HeartbeatRecord full;
  full.last_date = "2024-01-30";
  for (const char* agent : {"fire-cpp/12.7.0 fire-cpp-arch/x86_64",
                            "flutter-fire-core/3.15.2", "\xc3\xa9t\xc3\xa9"}) {
    for (int day = 1; day <= 30; ++day) {
      char date[16];
      std::snprintf(date, sizeof(date), "2024-01-%02d", day);
      full.agents[agent].push_back(date);
    }
  }
  records.push_back(full);
  return records;
}

// Valid flatbuffers of other layouts.
std::vector<Bytes> OtherLayouts() {
  std::vector<Bytes> layouts;
  // google-services configurations, built by the flatbuffers JSON parser
  // from the runtime's own configuration schema.
  const char* const configurations[] = {
      R"({"project_info": {"project_number": "1", "project_id": "p",
          "storage_bucket": "b", "firebase_url": "u"},
          "client": [{"client_info": {"mobilesdk_app_id": "a",
              "android_client_info": {"package_name": "n"}},
              "api_key": [{"current_key": "k"}],
              "oauth_client": [{"client_id": "c", "client_type": 3}]}],
          "configuration_version": "1"})",
      R"({"client": [{"services": {"analytics_service": {"status": 2,
          "analytics_property": {"tracking_id": "t"}}}}]})",
      R"({"project_info": {}})",
  };
  for (const char* json : configurations) {
    flatbuffers::IDLOptions options;
    options.skip_unexpected_fields_in_json = true;
    flatbuffers::Parser parser(options);
    if (parser.Parse(kGoogleServicesSchemaText) && parser.ParseJson(json)) {
      layouts.push_back(Finished(parser.builder_));
    }
  }
  // Hand-made tables whose fields have other types than the heartbeat
  // layout expects.
  {
    // Field 0 a scalar, field 1 a vector of integers.
    flatbuffers::FlatBufferBuilder builder;
    const auto numbers = builder.CreateVector(std::vector<int>{1, 2, 3, -1});
    const auto start = builder.StartTable();
    builder.AddElement<std::uint32_t>(4, 0x00010001, 0);
    builder.AddOffset(6, numbers);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    layouts.push_back(Finished(builder));
  }
  {
    // Field 0 a table, field 1 a vector of strings.
    flatbuffers::FlatBufferBuilder builder;
    const auto inner_start = builder.StartTable();
    builder.AddElement<std::uint64_t>(4, 0xFFFFFFFFFFFFFFFF, 0);
    const auto inner = builder.EndTable(inner_start);
    const auto strings = builder.CreateVectorOfStrings({"x", "yy", "zzz"});
    const auto start = builder.StartTable();
    builder.AddOffset(4, flatbuffers::Offset<void>(inner));
    builder.AddOffset(6, strings);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    layouts.push_back(Finished(builder));
  }
  {
    // Entries whose dates are a vector of tables, and a wider vtable.
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<void>> tables;
    for (int i = 0; i < 3; ++i) {
      const auto start = builder.StartTable();
      builder.AddElement<std::int32_t>(4, i, -1);
      tables.push_back(flatbuffers::Offset<void>(builder.EndTable(start)));
    }
    const auto table_vector = builder.CreateVector(tables);
    const auto agent = builder.CreateString("ua");
    const auto entry_start = builder.StartTable();
    builder.AddOffset(4, agent);
    builder.AddOffset(6, table_vector);
    builder.AddElement<std::int16_t>(8, 7, 0);
    const auto entry = builder.EndTable(entry_start);
    const auto entries =
        builder.CreateVector(std::vector<flatbuffers::Offset<void>>{
            flatbuffers::Offset<void>(entry)});
    const auto date = builder.CreateString("2024-01-01");
    const auto start = builder.StartTable();
    builder.AddOffset(4, date);
    builder.AddOffset(6, entries);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    layouts.push_back(Finished(builder));
  }
  {
    // A size-prefixed heartbeat log with a file identifier.
    flatbuffers::FlatBufferBuilder builder;
    builder.FinishSizePrefixed(
        fbs::CreateHeartbeatLog(builder, builder.CreateString("2024-01-01")),
        "HBLG");
    layouts.push_back(Finished(builder));
  }
  return layouts;
}

constexpr std::uint8_t kInterestingBytes[] = {0x00, 0x01, 0x04, 0x7F,
                                              0x80, 0xFE, 0xFF, '-'};

// Values that make offsets point nowhere useful: to themselves, backwards,
// past the end, to the last byte, misaligned.
std::uint32_t InterestingOffset(Random& random, std::size_t size) {
  switch (random.Below(9)) {
    case 0:
      return 0;
    case 1:
      return 0x80000000u;
    case 2:
      return 0xFFFFFFFFu;
    case 3:
      return static_cast<std::uint32_t>(size);
    case 4:
      return static_cast<std::uint32_t>(size - 1);
    case 5:
      return static_cast<std::uint32_t>(size + 4);
    case 6:
      return 0xFFFFFFFCu;
    case 7:
      return static_cast<std::uint32_t>(random.Below(64));
    default:
      return static_cast<std::uint32_t>(random.Below(size + 1) | 1);
  }
}

void Mutate(Random& random, const std::vector<Bytes>& pool, Bytes& bytes) {
  switch (random.Below(8)) {
    case 0:  // Truncate.
      bytes.resize(random.Below(bytes.size() + 1));
      break;
    case 1: {  // Flip bits.
      if (bytes.empty()) break;
      const std::size_t flips = 1 + random.Below(8);
      for (std::size_t i = 0; i < flips; ++i) {
        bytes[random.Below(bytes.size())] ^=
            static_cast<std::uint8_t>(1u << random.Below(8));
      }
      break;
    }
    case 2: {  // Interesting bytes.
      if (bytes.empty()) break;
      const std::size_t count = 1 + random.Below(4);
      for (std::size_t i = 0; i < count; ++i) {
        bytes[random.Below(bytes.size())] =
            kInterestingBytes[random.Below(sizeof(kInterestingBytes))];
      }
      break;
    }
    case 3: {  // An aligned 32-bit word becomes a bad offset or length.
      if (bytes.size() < 4) break;
      const std::size_t at = random.Below(bytes.size() / 4) * 4;
      Put32(bytes, at, InterestingOffset(random, bytes.size()));
      break;
    }
    case 4: {  // Insert random bytes.
      const std::size_t at = random.Below(bytes.size() + 1);
      Bytes inserted(1 + random.Below(8));
      for (auto& byte : inserted)
        byte = static_cast<std::uint8_t>(random.Next());
      bytes.insert(bytes.begin() + at, inserted.begin(), inserted.end());
      break;
    }
    case 5: {  // Delete a range.
      if (bytes.empty()) break;
      const std::size_t at = random.Below(bytes.size());
      const std::size_t count = 1 + random.Below(bytes.size() - at);
      bytes.erase(bytes.begin() + at, bytes.begin() + at + count);
      break;
    }
    case 6: {  // Splice with another buffer.
      const Bytes& other = pool[random.Below(pool.size())];
      const std::size_t keep = random.Below(bytes.size() + 1);
      const std::size_t from = random.Below(other.size() + 1);
      bytes.resize(keep);
      bytes.insert(bytes.end(), other.begin() + from, other.end());
      break;
    }
    default: {  // Copy a run of the buffer over another place in it.
      if (bytes.size() < 8) break;
      const std::size_t length = 4 + random.Below(bytes.size() / 2);
      const std::size_t from = random.Below(bytes.size() - length + 1);
      const std::size_t to = random.Below(bytes.size() - length + 1);
      std::memmove(&bytes[to], &bytes[from], length);
      break;
    }
  }
}

Bytes Generate(Random& random, const std::vector<Bytes>& seeds,
               const std::vector<Bytes>& others,
               const std::vector<Bytes>& pool) {
  Bytes bytes;
  switch (random.Below(10)) {
    case 0: {  // Random bytes, sometimes behind a plausible root offset.
      bytes.resize(random.Below(512));
      for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random.Next());
      if (bytes.size() >= 8 && random.OneIn(2)) {
        Put32(bytes, 0,
              static_cast<std::uint32_t>(random.Below(bytes.size() / 4) * 4));
      }
      return bytes;
    }
    case 1:
      bytes = others[random.Below(others.size())];
      break;
    case 2: {
      const auto entries = 1 + static_cast<std::uint32_t>(random.Below(300));
      const auto dates = static_cast<std::uint32_t>(random.Below(300));
      bytes = SharedHeartbeatLayout(entries, dates,
                                    64 + 4 * (std::size_t{entries} + dates));
      break;
    }
    default:
      bytes = seeds[random.Below(seeds.size())];
      break;
  }
  const std::size_t mutations = random.Below(4);
  for (std::size_t i = 0; i < mutations; ++i) Mutate(random, pool, bytes);
  return bytes;
}

bool GeneratedVerifierAccepts(const Bytes& bytes) {
  flatbuffers::Verifier verifier(bytes.data(), bytes.size(),
                                 kHeartbeatVerifierMaxDepth,
                                 kHeartbeatVerifierMaxTables, true);
  return fbs::VerifyHeartbeatLogBuffer(verifier);
}

HeartbeatRecord Stale() {
  HeartbeatRecord record;
  record.last_date = "stale";
  record.agents["stale"] = {"stale"};
  return record;
}

class HeartbeatBadInputTest : public ::testing::Test {
 protected:
  void TearDown() override { RemoveWithTemporaries(storage_.path()); }

  CapturingLogger logger_;
  const HeartbeatStorage storage_{UniqueHeartbeatId("bad-input"), logger_};
};

TEST_F(HeartbeatBadInputTest, EveryInputEndsInTheDefinedResult) {
  CapturingLogger& logger = logger_;
  const HeartbeatStorage& storage = storage_;

  std::vector<Bytes> seeds;
  for (const HeartbeatRecord& record : SeedRecords()) {
    ASSERT_TRUE(storage.Save(record));
    std::string contents;
    ASSERT_TRUE(ReadWholeFile(storage.path(), &contents));
    seeds.push_back(ToBytes(contents));
    // What Save writes is always read back whole.
    HeartbeatRecord read;
    ASSERT_TRUE(
        ReadHeartbeatLog(seeds.back().data(), seeds.back().size(), &read));
    HeartbeatRecord expected = record;
    for (auto agent = expected.agents.begin();
         agent != expected.agents.end();) {
      agent = agent->second.empty() ? expected.agents.erase(agent)
                                    : std::next(agent);
    }
    ASSERT_EQ(read, expected);
  }
  const std::vector<Bytes> others = OtherLayouts();
  ASSERT_EQ(others.size(), 7u);
  std::vector<Bytes> pool = seeds;
  pool.insert(pool.end(), others.begin(), others.end());

  Random random(kSeed);
  int accepted = 0;
  int refused_by_verifier = 0;
  int refused_for_memory = 0;
  int through_files = 0;
  int oversize_files = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kInputCount && !HasFailure(); ++i) {
    SCOPED_TRACE(i);
    const Bytes bytes = Generate(random, seeds, others, pool);
    const bool verified = VerifyHeartbeatLog(bytes.data(), bytes.size());
    if (bytes.size() <= kCrossCheckLimit) {
      ASSERT_EQ(verified, GeneratedVerifierAccepts(bytes));
    }
    HeartbeatRecord record = Stale();
    const bool read = ReadHeartbeatLog(bytes.data(), bytes.size(), &record);
    if (read) {
      ++accepted;
      ASSERT_TRUE(verified);
      flatbuffers::FlatBufferBuilder builder;
      BuildHeartbeatLog(record, &builder);
      HeartbeatRecord rewritten;
      ASSERT_TRUE(ReadHeartbeatLog(builder.GetBufferPointer(),
                                   builder.GetSize(), &rewritten));
      ASSERT_EQ(rewritten, record);
    } else {
      ASSERT_EQ(record, HeartbeatRecord{});
      if (verified) {
        ++refused_for_memory;
      } else {
        ++refused_by_verifier;
      }
    }

    if (i % kFileEvery == 0) {
      ++through_files;
      ASSERT_TRUE(WriteWholeFile(storage.path(),
                                 std::string(bytes.begin(), bytes.end())));
      HeartbeatRecord loaded = Stale();
      ASSERT_TRUE(storage.Load(&loaded));
      ASSERT_EQ(loaded, record);
    }
    if (i % kOversizeEvery == 0) {
      ++oversize_files;
      Bytes padded = bytes;
      padded.resize(kMaxHeartbeatFileSize + 1 + random.Below(4096),
                    static_cast<std::uint8_t>(random.Next()));
      ASSERT_TRUE(WriteWholeFile(storage.path(),
                                 std::string(padded.begin(), padded.end())));
      logger.Clear();
      HeartbeatRecord loaded = Stale();
      ASSERT_FALSE(storage.Load(&loaded));
      ASSERT_EQ(loaded, Stale());
      ASSERT_EQ(logger.lines(),
                std::vector<std::string>{"ERROR: '" + storage.path_utf8() +
                                         "' is too large to read."});
      logger.Clear();
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "%d bad inputs in %.1f s: %d read as records, %d refused by the "
      "verifier, %d verified but over the memory bound, %d through files, %d "
      "oversize files\n",
      kInputCount, seconds, accepted, refused_by_verifier, refused_for_memory,
      through_files, oversize_files);
  EXPECT_TRUE(logger.lines().empty());
  // Each of the reader's three results occurred.
  EXPECT_GT(accepted, 0);
  EXPECT_GT(refused_by_verifier, 0);
  EXPECT_GT(refused_for_memory, 0);
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
