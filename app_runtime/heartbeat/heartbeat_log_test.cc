/*
 * Checks reading, writing and verifying of heartbeat flatbuffers against each other and against
 * the generated verifier. The tests take bytes from the production writer, from a hand-driven
 * builder or from a layout that shares its parts, often damage or resize them, and then read them
 * back into a record that usually holds stale content. The generated verifier is the reference for
 * what counts as valid, except for the file size limit, which it does not know. The last part
 * builds the fuzz seeds and compares them byte for byte with the corpus on disk, so a change in
 * the written bytes must reach both.
 */
#include "app_runtime/heartbeat/heartbeat_log.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "app_runtime/config/google_services_schema.h"
#include "app_runtime/heartbeat/heartbeat_log_generated.h"
#include "app_runtime/testing/heartbeat_log_test_support.h"
#include "flatbuffers/flatbuffers.h"
#include "flatbuffers/idl.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"

namespace firebase {
namespace heartbeat {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::Put32;
using test::SharedHeartbeatLayout;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Copies the bytes out, because the builder owns its buffer and frees it on return.
Bytes Build(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  return Bytes(builder.GetBufferPointer(),
               builder.GetBufferPointer() + builder.GetSize());
}

// The builder must already be finished. For a size-prefixed buffer the copy starts at the prefix,
// not at the root offset.
Bytes Finished(flatbuffers::FlatBufferBuilder& builder) {
  return Bytes(builder.GetBufferPointer(),
               builder.GetBufferPointer() + builder.GetSize());
}

// A record that reading must replace, so that a left-over shows.
HeartbeatRecord Stale() {
  // Both fields are filled, so a reader that merely appends, or returns early without clearing,
  // fails the comparison.
  HeartbeatRecord record;
  record.last_date = "stale";
  record.agents["stale"] = {"stale"};
  return record;
}

// Uses the same depth and table limits as the production check, with alignment checks on (the
// final `true`). It sets no limit on the buffer's size.
bool GeneratedVerifierAccepts(const Bytes& bytes) {
  flatbuffers::Verifier verifier(bytes.data(), bytes.size(),
                                 kHeartbeatVerifierMaxDepth,
                                 kHeartbeatVerifierMaxTables, true);
  return fbs::VerifyHeartbeatLogBuffer(verifier);
}

TEST(HeartbeatLogTest, RecordsRoundTrip) {
  struct Case {
    const char* name;
    HeartbeatRecord record;
  };
  HeartbeatRecord thirty;
  thirty.last_date = "2024-01-30";
  for (int day = 1; day <= 30; ++day) {
    // Pads by hand to two digits: day 7 gives "2024-01-07", day 30 gives "2024-01-30".
    thirty.agents["fire-cpp/12.7.0"].push_back(
        "2024-01-" + std::string(day < 10 ? "0" : "") + std::to_string(day));
  }
  // Every agent in these cases has at least one date. Reading drops an agent without dates, so
  // such a record would not compare equal after the round trip. The explicit length 6 keeps the
  // zero byte and the "x" after it, which a plain C string would lose.
  const Case cases[] = {
      {"empty", {}},
      {"last date only", {"2024-03-07", {}}},
      {"one agent", {"2024-03-07", {{"fire-cpp/12.7.0", {"2024-03-07"}}}}},
      {"several agents",
       {"2024-03-08",
        {{"a/1", {"2024-03-01", "2024-03-02"}},
         {"b/2 c/3", {"2024-03-08"}},
         {"", {"2024-03-05"}}}}},
      {"non-ASCII and embedded zero",
       {"2024-03-07",
        {{"\xc3\xa9t\xc3\xa9/1", {std::string("2024\0x", 6)}},
         {"\xff\xfe", {"2024-03-07"}}}}},
      {"thirty dates", thirty},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = Build(c.record);
    EXPECT_TRUE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
    EXPECT_TRUE(GeneratedVerifierAccepts(bytes));
    HeartbeatRecord read = Stale();
    EXPECT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read, c.record);
  }
}

// The keys are inserted out of order and the map sorts them by unsigned byte: "B" is 0x42, "a"
// 0x61, "b" 0x62, and the accented key starts with 0xC3. With signed comparison that last key
// would come first.
TEST(HeartbeatLogTest, WritesAllFourFieldsAndEntriesInByteOrder) {
  HeartbeatRecord record;
  record.agents["b"] = {"2024-01-02"};
  record.agents["\xc3\xa9"] = {"2024-01-04"};
  record.agents["a"] = {"2024-01-01"};
  record.agents["B"] = {};
  const Bytes bytes = Build(record);
  // The root points into `bytes`, which must outlive it. This access verifies nothing, so it suits
  // only buffers known to be well formed.
  const fbs::HeartbeatLog* root = fbs::GetHeartbeatLog(bytes.data());
  ASSERT_NE(root->last_date(), nullptr);
  EXPECT_EQ(root->last_date()->str(), "");
  ASSERT_NE(root->entries(), nullptr);
  std::vector<std::string> agents;
  for (const fbs::HeartbeatEntry* entry : *root->entries()) {
    ASSERT_NE(entry->user_agent(), nullptr);
    // Holds for "B" too: an agent without dates is written with an empty vector, not with an
    // absent field.
    ASSERT_NE(entry->dates(), nullptr);
    agents.push_back(entry->user_agent()->str());
  }
  EXPECT_THAT(agents, ElementsAre("B", "a", "b", "\xc3\xa9"));
}

// Absent and empty fields read back as the same record, so only a look at the raw table can tell
// that the writer emits both.
TEST(HeartbeatLogTest, EmptyRecordStillHasEmptyStringAndVector) {
  const Bytes bytes = Build(HeartbeatRecord{});
  const fbs::HeartbeatLog* root = fbs::GetHeartbeatLog(bytes.data());
  ASSERT_NE(root->last_date(), nullptr);
  ASSERT_NE(root->entries(), nullptr);
  EXPECT_EQ(root->entries()->size(), 0u);
}

TEST(HeartbeatLogTest, ReadingMergesEntriesAndSkipsAbsentParts) {
  flatbuffers::FlatBufferBuilder builder;
  std::vector<flatbuffers::Offset<fbs::HeartbeatEntry>> entries;
  // Same agent twice: merged in file order.
  entries.push_back(
      fbs::CreateHeartbeatEntry(builder, builder.CreateString("ua"),
                                builder.CreateVectorOfStrings({"d1", "d2"})));
  // No dates at all, and an empty dates vector: neither adds its agent.
  entries.push_back(
      fbs::CreateHeartbeatEntry(builder, builder.CreateString("no-dates")));
  entries.push_back(fbs::CreateHeartbeatEntry(
      builder, builder.CreateString("empty-dates"),
      builder.CreateVectorOfStrings(std::vector<std::string>{})));
  // No user agent: its dates go to the empty agent.
  entries.push_back(fbs::CreateHeartbeatEntry(
      builder, 0, builder.CreateVectorOfStrings({"d0"})));
  entries.push_back(
      fbs::CreateHeartbeatEntry(builder, builder.CreateString("ua"),
                                builder.CreateVectorOfStrings({"d3"})));
  // No last date.
  builder.Finish(
      fbs::CreateHeartbeatLog(builder, 0, builder.CreateVector(entries)));
  const Bytes bytes = Finished(builder);

  HeartbeatRecord read = Stale();
  ASSERT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.last_date, "");
  // Checked before the lookups below, because operator[] on the map inserts a missing key and
  // would change the count.
  EXPECT_EQ(read.agents.size(), 2u);
  EXPECT_THAT(read.agents["ua"], ElementsAre("d1", "d2", "d3"));
  EXPECT_THAT(read.agents[""], ElementsAre("d0"));
}

TEST(HeartbeatLogTest, RootWithoutEntriesReadsAsLastDateOnly) {
  struct Case {
    const char* name;
    const char* last_date;  // null: the root has no last date
  };
  const Case cases[] = {{"last date only", "2024-05-06"},
                        {"no fields at all", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    flatbuffers::FlatBufferBuilder builder;
    // An offset of 0 leaves the field out of the table, which differs from storing an empty
    // string. The string is created as an argument, before the table starts, since a builder
    // cannot create one inside an open table.
    builder.Finish(fbs::CreateHeartbeatLog(
        builder,
        c.last_date != nullptr ? builder.CreateString(c.last_date) : 0));
    const Bytes bytes = Finished(builder);
    HeartbeatRecord read = Stale();
    ASSERT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
    EXPECT_EQ(read.last_date, c.last_date != nullptr ? c.last_date : "");
    EXPECT_THAT(read.agents, IsEmpty());
  }
}

TEST(HeartbeatLogTest, BuffersThatFailVerificationReadAsEmpty) {
  HeartbeatRecord record;
  record.last_date = "2024-03-07";
  record.agents["fire-cpp/12.7.0"] = {"2024-03-06", "2024-03-07"};
  const Bytes valid = Build(record);
  // The same date also occurs in the agent's list, so the search runs backwards from the end and
  // meets the `last_date` copy first. The result is the index of its first character; 0 means not
  // found.
  const std::size_t last_date_at = [&] {
    // The builder writes the first string it is given at the end.
    const std::string needle = "2024-03-07";
    // Starts at the last position where ten bytes still fit, which keeps memcmp inside the buffer.
    // Stopping above 0 keeps the unsigned index from wrapping.
    for (std::size_t i = valid.size() - needle.size(); i > 0; --i) {
      if (std::memcmp(&valid[i], needle.data(), needle.size()) == 0) return i;
    }
    return std::size_t{0};
  }();
  // Later cases write at `last_date_at - 4`, which would wrap around if the search had failed.
  ASSERT_NE(last_date_at, 0u);

  struct Case {
    const char* name;
    Bytes bytes;
  };
  std::vector<Case> cases = {
      {"one byte", {0x04}},
      {"four bytes", {0x04, 0x00, 0x00, 0x00}},
  };
  // Every cut up to the last date's terminating zero byte (at most padding
  // follows it) loses bytes that an offset points to.
  for (std::size_t size = 0; size <= last_date_at + 10; ++size) {
    cases.push_back({"truncated", Bytes(valid.begin(), valid.begin() + size)});
  }
  // In turn: an offset to itself, two values beyond the signed 32-bit range that offsets must stay
  // in, the first byte past the end, and a point further out.
  const std::uint32_t bad_roots[] = {
      0, 0x80000000u, 0xFFFFFFFFu, static_cast<std::uint32_t>(valid.size()),
      static_cast<std::uint32_t>(valid.size() + 100)};
  for (const std::uint32_t root : bad_roots) {
    Case c{"bad root offset", valid};
    Put32(c.bytes, 0, root);
    cases.push_back(c);
  }
  {
    Case c{"misaligned root", valid};
    // One byte past the true root is still inside the buffer, but a table must start at a multiple
    // of four, so the alignment check is what refuses it.
    Put32(c.bytes, 0, flatbuffers::ReadScalar<std::uint32_t>(valid.data()) + 1);
    cases.push_back(c);
  }
  {
    Case c{"string without terminator", valid};
    // Index +10 is the zero byte after the ten characters; the verifier demands it even though the
    // length is stored.
    c.bytes[last_date_at + 10] = 'x';
    cases.push_back(c);
  }
  {
    Case c{"string longer than the buffer", valid};
    // A flatbuffer string keeps its length in the four bytes before its first character.
    Put32(c.bytes, last_date_at - 4, 0x7FFFFFF0u);
    cases.push_back(c);
  }

  for (const Case& c : cases) {
    // The size tells the many "truncated" cases apart when one fails.
    SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(c.bytes.size()) +
                 " bytes");
    EXPECT_FALSE(VerifyHeartbeatLog(c.bytes.data(), c.bytes.size()));
    EXPECT_FALSE(GeneratedVerifierAccepts(c.bytes));
    HeartbeatRecord read = Stale();
    EXPECT_FALSE(ReadHeartbeatLog(c.bytes.data(), c.bytes.size(), &read));
    // A failed read must leave an empty record, not the stale one.
    EXPECT_EQ(read, HeartbeatRecord{});
  }
}

TEST(HeartbeatLogTest, BuffersLargerThanTheFileLimitAreRefused) {
  HeartbeatRecord record;
  record.last_date = "2024-03-07";
  // Offsets count from the front, so zeros appended after the finished buffer are never reached
  // and change neither its validity nor its content.
  Bytes bytes = Build(record);
  // A file of exactly the limit is read.
  bytes.resize(kMaxHeartbeatFileSize, 0);
  EXPECT_TRUE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
  HeartbeatRecord read = Stale();
  EXPECT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read, record);
  bytes.resize(kMaxHeartbeatFileSize + 1, 0);
  // Shows that the one extra byte is refused for the size limit alone, as the buffer is still a
  // valid flatbuffer.
  EXPECT_TRUE(GeneratedVerifierAccepts(bytes));
  EXPECT_FALSE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
  read = Stale();
  EXPECT_FALSE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read, HeartbeatRecord{});
}

// A record may cost 8 bytes of memory per file byte and 4,096 more. The
// shared layout's record costs 2 for its last date "ua", and per entry 90 for
// the agent "ua" (its string, its list and a map node: 32 + 24 + 4 * 8, and
// its text) and 33 per date "d" (a string and its text).
TEST(HeartbeatLogTest, RecordCostIsBoundedExactly) {
  // The agent is charged once per entry, although all entries merge into one map node. At 151
  // bytes the bound is 5,304, 8 short of the 5,312 needed; at 226 it is 5,904, enough for 5,897.
  struct Case {
    const char* name;
    std::uint32_t entries;
    std::uint32_t dates;
    std::size_t size;
    bool read;
  };
  const Case kCases[] = {
      // 2 + 15 * (90 + 8 * 33) = 5,312 = 8 * 152 + 4,096.
      {"at the bound", 15, 8, 152, true},
      {"at the bound of a larger file", 15, 8, 153, true},
      {"past the bound of a smaller file", 15, 8, 151, false},
      // 2 + 5 * (90 + 33 * 33) = 5,897 = 8 * 225 + 4,096 + 1.
      {"one byte past the bound", 5, 33, 225, false},
      {"within the bound of a larger file", 5, 33, 226, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Bytes bytes = SharedHeartbeatLayout(c.entries, c.dates, c.size);
    // Establishes that the layout is valid, so a refusal below can come only from the memory
    // bound.
    ASSERT_TRUE(GeneratedVerifierAccepts(bytes));
    EXPECT_TRUE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
    HeartbeatRecord read = Stale();
    EXPECT_EQ(ReadHeartbeatLog(bytes.data(), bytes.size(), &read), c.read);
    if (c.read) {
      EXPECT_EQ(read.agents["ua"].size(), size_t{c.entries} * c.dates);
    } else {
      EXPECT_EQ(read, HeartbeatRecord{});
    }
  }
}

TEST(HeartbeatLogTest, SharedTablesAndVectorsWithinTheBoundAreRead) {
  const Bytes bytes = SharedHeartbeatLayout(3, 2, 256);
  ASSERT_TRUE(GeneratedVerifierAccepts(bytes));
  EXPECT_TRUE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
  HeartbeatRecord read;
  ASSERT_TRUE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read.last_date, "ua");
  EXPECT_EQ(read.agents.size(), 1u);
  // Three entries times two dates give six list items, all read from shared data; sharing in the
  // buffer does not collapse duplicates in the record.
  EXPECT_THAT(read.agents["ua"], ElementsAre("d", "d", "d", "d", "d", "d"));
}

TEST(HeartbeatLogTest, SharedStructureVerifiesOnceAndIsRefusedBeyondTheBound) {
  // About 4 * 10^9 date references in 512,000 bytes: the generated verifier
  // needs seconds for it and the record would not fit in memory.
  const Bytes bytes =
      SharedHeartbeatLayout(64000, 63000, kMaxHeartbeatFileSize);
  // The measured span covers two verifications, since reading verifies again, and the refusal. The
  // record would need about 4.03 * 10^9 * 33 bytes, some 133 GB, against a bound of 4,100,096
  // bytes.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(VerifyHeartbeatLog(bytes.data(), bytes.size()));
  HeartbeatRecord read = Stale();
  EXPECT_FALSE(ReadHeartbeatLog(bytes.data(), bytes.size(), &read));
  EXPECT_EQ(read, HeartbeatRecord{});
  // Linear work takes milliseconds; the generated verifier alone takes
  // several seconds on this buffer.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

// The heartbeat files and layouts that the tests hold, which seed the fuzz
// target heartbeat_log: records as Save writes them, valid flatbuffers of
// other layouts, and layouts that share their entries and dates.
std::vector<std::pair<std::string, Bytes>> SeedFiles() {
  // Each name doubles as the seed's file name in the corpus directory, so names must be unique and
  // renaming one means renaming its file.
  std::vector<std::pair<std::string, Bytes>> seeds;
  HeartbeatRecord full;
  full.last_date = "2024-01-30";
  for (const char* agent : {"fire-cpp/12.7.0 fire-cpp-arch/x86_64",
                            "flutter-fire-core/3.15.2", "\xc3\xa9t\xc3\xa9"}) {
    for (int day = 1; day <= 30; ++day) {
      // A date takes ten characters and a terminator, so 16 bytes suffice.
      char date[16];
      std::snprintf(date, sizeof(date), "2024-01-%02d", day);
      full.agents[agent].push_back(date);
    }
  }
  // Seeds are compared as bytes and never read back here, so "lonely", an agent without dates, can
  // be included.
  const std::pair<const char*, HeartbeatRecord> records[] = {
      {"record_empty", {}},
      {"record_last_date_only", {"2024-03-07", {}}},
      {"record_one_agent",
       {"2024-03-07", {{"fire-cpp/12.7.0", {"2024-03-07"}}}}},
      {"record_several_agents",
       {"2024-03-09",
        {{"a/1", {"2024-03-01", "2024-03-02"}},
         {"b/2 c/3", {"2024-03-09"}},
         {"", {"2024-03-05"}},
         {"lonely", {}}}}},
      {"record_three_agents_thirty_dates", full},
  };
  for (const auto& [name, record] : records) {
    seeds.emplace_back(name, Build(record));
  }

  // google-services configurations, built by the flatbuffers JSON parser
  // from the runtime's own configuration schema.
  const std::pair<const char*, const char*> configurations[] = {
      {"configuration_complete",
       R"({"project_info": {"project_number": "1", "project_id": "p",
          "storage_bucket": "b", "firebase_url": "u"},
          "client": [{"client_info": {"mobilesdk_app_id": "a",
              "android_client_info": {"package_name": "n"}},
              "api_key": [{"current_key": "k"}],
              "oauth_client": [{"client_id": "c", "client_type": 3}]}],
          "configuration_version": "1"})"},
      {"configuration_services_only",
       R"({"client": [{"services": {"analytics_service": {"status": 2,
          "analytics_property": {"tracking_id": "t"}}}}]})"},
      {"configuration_empty_project", R"({"project_info": {}})"},
  };
  for (const auto& [name, json] : configurations) {
    flatbuffers::IDLOptions options;
    options.skip_unexpected_fields_in_json = true;
    flatbuffers::Parser parser(options);
    // The schema is parsed first because the JSON is converted by its types. The parser's own
    // builder then holds the finished buffer, hence a fresh parser for each configuration.
    if (parser.Parse(kGoogleServicesSchemaText) && parser.ParseJson(json)) {
      seeds.emplace_back(name, Finished(parser.builder_));
    }
  }
  // Hand-made tables whose fields have other types than the heartbeat
  // layout expects.
  {
    flatbuffers::FlatBufferBuilder builder;
    const auto numbers = builder.CreateVector(std::vector<int>{1, 2, 3, -1});
    const auto start = builder.StartTable();
    // Slots 4 and 6 are a table's first and second fields, where the heartbeat root keeps the
    // offsets of `last_date` and `entries`. Taken as an offset, this scalar points 65,537 bytes
    // ahead, far outside the small buffer.
    builder.AddElement<std::uint32_t>(4, 0x00010001, 0);
    builder.AddOffset(6, numbers);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    seeds.emplace_back("table_of_a_scalar_and_integers", Finished(builder));
  }
  {
    flatbuffers::FlatBufferBuilder builder;
    // The inner table and the strings are completed before the outer table starts, since the
    // builder does not allow nesting.
    const auto inner_start = builder.StartTable();
    builder.AddElement<std::uint64_t>(4, 0xFFFFFFFFFFFFFFFF, 0);
    const auto inner = builder.EndTable(inner_start);
    const auto strings = builder.CreateVectorOfStrings({"x", "yy", "zzz"});
    const auto start = builder.StartTable();
    // Puts a table where the root expects a string, and below it strings where it expects entry
    // tables.
    builder.AddOffset(4, flatbuffers::Offset<void>(inner));
    builder.AddOffset(6, strings);
    builder.Finish(flatbuffers::Offset<void>(builder.EndTable(start)));
    seeds.emplace_back("table_of_a_table_and_strings", Finished(builder));
  }
  {
    // Entries whose dates are a vector of tables, and a wider vtable.
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<void>> tables;
    for (int i = 0; i < 3; ++i) {
      const auto start = builder.StartTable();
      // A value equal to the default is not stored. With -1 as the default, the 0 of the first
      // table is written as well.
      builder.AddElement<std::int32_t>(4, i, -1);
      tables.push_back(flatbuffers::Offset<void>(builder.EndTable(start)));
    }
    const auto table_vector = builder.CreateVector(tables);
    const auto agent = builder.CreateString("ua");
    const auto entry_start = builder.StartTable();
    builder.AddOffset(4, agent);
    builder.AddOffset(6, table_vector);
    // A third slot, which heartbeat entries do not have: the vtable grows from 8 to 10 bytes.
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
    seeds.emplace_back("entries_with_tables_for_dates", Finished(builder));
  }
  {
    flatbuffers::FlatBufferBuilder builder;
    // The first four bytes are now the size, where a plain reader expects the root offset, and the
    // identifier follows the real root offset.
    builder.FinishSizePrefixed(
        fbs::CreateHeartbeatLog(builder, builder.CreateString("2024-01-01")),
        "HBLG");
    seeds.emplace_back("size_prefixed_with_identifier", Finished(builder));
  }
  // Within the memory bound, and far beyond it.
  seeds.emplace_back("shared_3_entries_2_dates",
                     SharedHeartbeatLayout(3, 2, 256));
  // The file has 64 + 2,400 = 2,464 bytes, so the bound is 23,808, while the record would cost 2 +
  // 300 * (90 + 300 * 33) = 2,997,002. The smaller layout costs 470 against 6,144.
  seeds.emplace_back("shared_300_entries_300_dates",
                     SharedHeartbeatLayout(300, 300, 64 + 4 * 600));
  return seeds;
}

TEST(HeartbeatLogTest, SeedCorpusHoldsTheTestsFiles) {
  // The corpus directory comes from the build as a macro. The check runs from seeds to files only,
  // so further files in the directory go unnoticed.
  const std::string corpus = VELMO_HEARTBEAT_LOG_CORPUS;
  for (const auto& [name, bytes] : SeedFiles()) {
    SCOPED_TRACE(name);
    std::string contents;
    ASSERT_TRUE(test::ReadWholeFile(corpus + "/" + name, &contents))
        << "missing " << corpus << "/" << name;
    // Converts the characters to unsigned bytes, the element type of the seeds, before comparing.
    EXPECT_EQ(Bytes(contents.begin(), contents.end()), bytes);
  }
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase
