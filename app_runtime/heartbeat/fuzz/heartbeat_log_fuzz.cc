// Feeds any bytes to the heartbeat file reader and checks what it made of
// them:
//   - its verification agrees with the generated verifier (with the same
//     limits), and refuses every buffer over the file size limit;
//   - a refused buffer reads as the empty record;
//   - an accepted buffer reads as the record that the generated accessors
//     give (last date; each entry's dates appended to its agent's list);
//   - the record built into a buffer reads back as itself, and building that
//     again gives the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/heartbeat/heartbeat_log_generated.h"
#include "flatbuffers/flatbuffers.h"

namespace firebase {
namespace heartbeat {
namespace {

// Above this size the generated verifier, whose time grows with the product
// of shared entries and dates, is not asked.
constexpr std::size_t kCrossCheckLimit = 1 << 16;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "heartbeat_log_fuzz: %s\n", what);
  std::abort();
}

bool GeneratedVerifierAccepts(const std::vector<std::uint8_t>& bytes) {
  flatbuffers::Verifier verifier(bytes.data(), bytes.size(),
                                 kHeartbeatVerifierMaxDepth,
                                 kHeartbeatVerifierMaxTables,
                                 /*check_alignment=*/true);
  return fbs::VerifyHeartbeatLogBuffer(verifier);
}

std::string TextOf(const flatbuffers::String* text) {
  return text == nullptr ? std::string() : text->str();
}

// The record as the generated accessors give it.
// REQUIRES: the generated verifier accepts `bytes`.
HeartbeatRecord ReadThroughAccessors(const std::vector<std::uint8_t>& bytes) {
  const fbs::HeartbeatLog* log = fbs::GetHeartbeatLog(bytes.data());
  HeartbeatRecord record;
  record.last_date = TextOf(log->last_date());
  if (log->entries() == nullptr) return record;
  for (const fbs::HeartbeatEntry* entry : *log->entries()) {
    if (entry->dates() == nullptr || entry->dates()->size() == 0) continue;
    std::vector<std::string>& dates =
        record.agents[TextOf(entry->user_agent())];
    for (const flatbuffers::String* date : *entry->dates()) {
      dates.push_back(TextOf(date));
    }
  }
  return record;
}

std::vector<std::uint8_t> Built(const HeartbeatRecord& record) {
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);
  return std::vector<std::uint8_t>(
      builder.GetBufferPointer(),
      builder.GetBufferPointer() + builder.GetSize());
}

HeartbeatRecord Stale() {
  HeartbeatRecord record;
  record.last_date = "stale";
  record.agents["stale"] = {"stale"};
  return record;
}

}  // namespace
}  // namespace heartbeat
}  // namespace firebase

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace firebase::heartbeat;
  // A copy of exactly the input's size, so that every read past the end is
  // seen.
  const std::vector<uint8_t> bytes(data, data + size);
  const bool verified = VerifyHeartbeatLog(bytes.data(), bytes.size());
  const bool generated =
      size <= kCrossCheckLimit ? GeneratedVerifierAccepts(bytes) : verified;
  if (size > kMaxHeartbeatFileSize ? verified : verified != generated) {
    Fail("the verification disagrees with the generated verifier");
  }
  HeartbeatRecord record = Stale();
  const bool read = ReadHeartbeatLog(bytes.data(), bytes.size(), &record);
  if (!read) {
    if (record != HeartbeatRecord{}) Fail("a refused buffer left a record");
    return 0;
  }
  if (!verified) Fail("a buffer read although it fails verification");
  if (size <= kCrossCheckLimit && record != ReadThroughAccessors(bytes)) {
    Fail("the record differs from the generated accessors' reading");
  }
  const std::vector<uint8_t> built = Built(record);
  // Entries that share their dates can describe a record whose own buffer
  // is larger than any file that is read.
  if (built.size() > kMaxHeartbeatFileSize) return 0;
  HeartbeatRecord reread = Stale();
  if (!ReadHeartbeatLog(built.data(), built.size(), &reread) ||
      reread != record) {
    Fail("a built record does not read back as itself");
  }
  if (Built(reread) != built) Fail("building a record is not repeatable");
  return 0;
}
