// An app's heartbeat file: its path, and reading and rewriting its record.
//
// The file is <local application data>/firebase-heartbeat/heartbeats-<id>,
// where <id> is the app's heartbeat id with every one of the characters
// / \ ? % * : | " < > . , ; = removed. Its format is heartbeat_log.fbs (see
// heartbeat_log.h). Failures are logged through the logger given at
// construction and reported as false; nothing throws.
//
// Save never leaves a partly written file: it writes a temporary file beside
// the heartbeat file, flushes it, and moves it over the heartbeat file in one
// step, so the file always holds either the old or the new record, also when
// the process dies in between. Each writer has a temporary of its own (see
// TemporaryFilePath), so two processes saving one file at once never write
// into or move away each other's, and each Save first removes the
// temporaries that writers which have ended (killed mid-save) left behind.
//
// Thread safety: Load and Save may be called from any thread. Two storages
// may name the same file (ids that sanitise to the same text, or that differ
// only in letter case); callers that read, change and rewrite the record
// hold file_lock() across the three steps, which is one lock per file within
// the process.

#ifndef APP_RUNTIME_HEARTBEAT_HEARTBEAT_STORAGE_H_
#define APP_RUNTIME_HEARTBEAT_HEARTBEAT_STORAGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app_runtime/heartbeat/heartbeat_record.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"
#include "base/win32_handles.h"

namespace firebase {
namespace heartbeat {

// The file operations that HeartbeatStorage::Save goes through. This base
// class works on real files; a test derives from it to make one operation
// fail, or to act between two of them, and hands it to the storage.
//
// Thread safety: the real operations may be called from any thread.
class HeartbeatFileSystem {
 public:
  HeartbeatFileSystem() = default;
  virtual ~HeartbeatFileSystem();

  HeartbeatFileSystem(const HeartbeatFileSystem&) = delete;
  HeartbeatFileSystem& operator=(const HeartbeatFileSystem&) = delete;

  // Creates the file at `path`, or empties an existing one, for writing,
  // shared with no other handle. Returns an invalid handle on failure.
  virtual base::UniqueFileHandle CreateForWriting(const std::wstring& path);
  // Writes all `size` bytes of `data` at the file's position.
  virtual bool Write(HANDLE file, const void* data, std::size_t size);
  // Writes what the file's buffers hold through to the disk.
  virtual bool Flush(HANDLE file);
  // Moves `from` over `to` in one step, replacing `to` and writing the move
  // through to the disk; one attempt. On failure ::GetLastError() tells why.
  virtual bool MoveReplacing(const std::wstring& from, const std::wstring& to);
  virtual bool Delete(const std::wstring& path);

  // The real file system; lives until the process ends.
  static HeartbeatFileSystem& Real();
};

// Name of the heartbeat directory under the local application data folder.
inline constexpr char kHeartbeatDirectoryName[] = "firebase-heartbeat";
// Prefix of every heartbeat file name.
inline constexpr char kHeartbeatFilePrefix[] = "heartbeats-";

// Who writes a temporary file: a process, told apart from a later process
// that is given the same id by its creation time.
struct TemporaryFileOwner {
  DWORD process_id = 0;
  // The process's creation time as a FILETIME, in 100 ns ticks; 0 when the
  // process could not read it, and then it counts as running while a process
  // of that id runs.
  std::uint64_t creation_time = 0;

  // The calling process.
  static const TemporaryFileOwner& Current();
};

// The temporary file that `owner` writes for its `sequence`-th save of the
// heartbeat file at `path`: "<path>.<process id>-<creation time as 16
// lower-case hex digits>-<sequence>.tmp", all numbers without leading signs.
// When that name would pass a limit of file names (255 characters, counted
// in UTF-16 units and in bytes of UTF-8, as file systems count them) or of
// paths (MAX_PATH), the heartbeat file's name gives up as many characters at
// its end as the suffix after it has, so that the temporary's name is no
// longer than the file's, and stays within the limits whenever the file's
// name does and is at least as long as the suffix. Sanitised ids contain no
// full stop, so this never names a heartbeat file.
std::wstring TemporaryFilePath(const std::wstring& path,
                               const TemporaryFileOwner& owner,
                               std::uint64_t sequence);

// Whether `name`, a file name in the heartbeat file's folder, is one that
// TemporaryFilePath gives for the heartbeat file at `path`; if so, `*owner`
// receives its writer.
bool ParseTemporaryFileName(const std::wstring& path, std::wstring_view name,
                            TemporaryFileOwner* owner);

// `heartbeat_id` without any of the 14 characters / \ ? % * : | " < > . , ; =.
// Every other byte stays.
std::string SanitizeHeartbeatId(std::string_view heartbeat_id);

class HeartbeatStorage {
 public:
  // Forms the path (creating the heartbeat directory when missing) and
  // creates the file empty if it does not exist, without truncating it. A
  // failure is logged and leaves an unusable storage whose Load and Save
  // fail. `logger` and `file_system` are not owned and must outlive the
  // storage.
  HeartbeatStorage(
      std::string_view heartbeat_id, LoggerBase& logger,
      HeartbeatFileSystem& file_system = HeartbeatFileSystem::Real());

  HeartbeatStorage(const HeartbeatStorage&) = delete;
  HeartbeatStorage& operator=(const HeartbeatStorage&) = delete;

  // Reads the file into `*record`. Returns false, logged, when the file
  // cannot be opened, its size cannot be read, or it is larger than
  // kMaxHeartbeatFileSize; `*record` is then left as it was. Returns true
  // otherwise; a file that is not a valid heartbeat log (an empty one, for
  // instance) reads as the empty record, without a message.
  // REQUIRES: record != nullptr.
  bool Load(HeartbeatRecord* record) const;

  // Replaces the file's content with `record`. Returns false when the
  // temporary file cannot be created or the file cannot be replaced (both
  // logged as "Unable to open '<path>' for writing.") or when writing or
  // flushing fails (not logged); the file then keeps its old content and
  // this call leaves no temporary file behind.
  bool Save(const HeartbeatRecord& record) const;

  // The process-wide lock of this storage's file.
  Mutex& file_lock() const { return file_lock_; }

  // Full path of the file in UTF-8 and UTF-16; empty when it could not be
  // formed.
  const std::string& path_utf8() const { return path_utf8_; }
  const std::wstring& path() const { return path_; }

 private:
  std::string path_utf8_;
  std::wstring path_;
  // Not owned; see the constructor.
  LoggerBase& logger_;
  HeartbeatFileSystem& file_system_;
  // One per distinct file, never destroyed.
  Mutex& file_lock_;
};

}  // namespace heartbeat
}  // namespace firebase

#endif  // APP_RUNTIME_HEARTBEAT_HEARTBEAT_STORAGE_H_
