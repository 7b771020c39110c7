// Reading and writing of the heartbeat file's flatbuffer (heartbeat_log.fbs):
// a HeartbeatLog root with no file identifier and no size prefix.
//
// Reading survives any bytes: it verifies the buffer before touching it, in
// time linear in the buffer's size even when tables, vectors or strings are
// shared between entries, and refuses a buffer whose record would take far
// more memory than the buffer itself.
//
// Thread safety: stateless; callable from any thread.

#ifndef APP_RUNTIME_HEARTBEAT_HEARTBEAT_LOG_H_
#define APP_RUNTIME_HEARTBEAT_HEARTBEAT_LOG_H_

#include <cstddef>
#include <cstdint>

#include "app_runtime/heartbeat/heartbeat_record.h"
#include "flatbuffers/flatbuffer_builder.h"

namespace firebase {
namespace heartbeat {

// Largest heartbeat file that is read, in bytes.
inline constexpr std::size_t kMaxHeartbeatFileSize = 512000;

// Limits of the flatbuffers verifier for heartbeat files.
inline constexpr flatbuffers::uoffset_t kHeartbeatVerifierMaxDepth = 64;
inline constexpr flatbuffers::uoffset_t kHeartbeatVerifierMaxTables = 1000000;

// Initial size of the builder's buffer when a record is written.
inline constexpr std::size_t kHeartbeatBuilderInitialSize = 1024;

// Whether `data[0, size)` verifies as a HeartbeatLog root with no file
// identifier under flatbuffers::Verifier with the limits above and alignment
// checks on. Accepts exactly the buffers that the generated
// VerifyHeartbeatLogBuffer accepts with those settings, but verifies each
// distinct entry table and `dates` vector once. Buffers larger than
// kMaxHeartbeatFileSize are refused.
bool VerifyHeartbeatLog(const std::uint8_t* data, std::size_t size);

// Replaces `*record` with the content of `data[0, size)` and returns true when
// the buffer verifies (see VerifyHeartbeatLog) and its record fits the memory
// bound below; otherwise empties `*record` and returns false.
//
// Content: `last_date` (empty when absent); for each entry in buffer order,
// its `dates` are appended to the list of its `user_agent` (an absent string
// or vector counts as empty, so an entry without dates adds no agent, and
// entries with the same agent are merged in order).
//
// Memory bound: a buffer written by BuildHeartbeatLog needs at most about
// three times its size for its record. Entries that share vectors or strings
// can describe far more; a buffer whose record would need more than
// 8 * size + 4096 bytes is treated like one that fails verification.
// REQUIRES: record != nullptr; data != nullptr unless size is 0.
bool ReadHeartbeatLog(const std::uint8_t* data, std::size_t size,
                      HeartbeatRecord* record);

// Clears `builder` and builds `record` into it: the `last_date` string; then,
// for each agent in map order, its `user_agent` string, its date strings, its
// `dates` vector and its HeartbeatEntry table; then the `entries` vector and
// the root table, finished without a file identifier. All four fields are
// always present.
void BuildHeartbeatLog(const HeartbeatRecord& record,
                       flatbuffers::FlatBufferBuilder* builder);

}  // namespace heartbeat
}  // namespace firebase

#endif  // APP_RUNTIME_HEARTBEAT_HEARTBEAT_LOG_H_
