#include "app_runtime/heartbeat_storage.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "app_runtime/app_data_dir.h"
#include "app_runtime/heartbeat_log.h"
#include "app_runtime/no_destructor.h"
#include "app_runtime/text_conversion.h"
#include "app_runtime/win32_handle.h"

namespace firebase {
namespace heartbeat {
namespace {

constexpr char kSanitizedCharacters[] = "/\\?%*:|\"<>.,;=";
static_assert(sizeof(kSanitizedCharacters) - 1 == 14);

// Other handles may read, write, rename or delete the file meanwhile.
constexpr DWORD kShareAll =
    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// A file cannot be replaced while any handle has it open, even one that
// shares deletion; readers (another process loading the file, a virus
// scanner) hold it only briefly, so the replacement is tried again a few
// times before Save gives up.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplaceRetryDelayMs = 5;

// Suffix of the temporary file that Save writes beside the heartbeat file.
// Sanitised ids contain no full stop, so this never names a heartbeat file.
constexpr wchar_t kTemporarySuffix[] = L".tmp";

// The path with letter case folded: file names on Windows are compared
// without regard to case, so two paths that fold to the same text name the
// same file.
std::wstring FileKey(const std::wstring& path) {
  if (path.empty()) return path;
  std::wstring key(path.size(), L'\0');
  const int length =
      ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(),
                      static_cast<int>(path.size()), key.data(),
                      static_cast<int>(key.size()), nullptr, nullptr, 0);
  if (length <= 0 || static_cast<std::size_t>(length) != path.size()) {
    return path;
  }
  return key;
}

// One lock per heartbeat file in the process, created on first use and never
// destroyed (controllers and their worker threads live until process exit).
Mutex& FileLockFor(const std::wstring& path) {
  struct FileLocks {
    Mutex mutex{kMutexModeRecursive};
    // Guarded by mutex.
    std::map<std::wstring, std::unique_ptr<Mutex>> locks;
  };
  static NoDestructor<FileLocks> file_locks;
  std::wstring key = FileKey(path);
  MutexLock lock(file_locks->mutex);
  std::unique_ptr<Mutex>& slot = file_locks->locks[std::move(key)];
  if (!slot) slot = std::make_unique<Mutex>(kMutexModeRecursive);
  return *slot;
}

// Moves `from` over `to` in one step, retrying while `to` is held open by
// another handle.
bool MoveOver(HeartbeatFileSystem& file_system, const std::wstring& from,
              const std::wstring& to) {
  for (int attempt = 1;; ++attempt) {
    if (file_system.MoveReplacing(from, to)) return true;
    const DWORD error = ::GetLastError();
    if (attempt == kReplaceAttempts ||
        (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION &&
         error != ERROR_LOCK_VIOLATION)) {
      return false;
    }
    ::Sleep(kReplaceRetryDelayMs);
  }
}

// The heartbeat file's path in UTF-8, or empty (after logging why, when there
// is a reason) when the heartbeat directory is not available.
std::string FormPath(std::string_view heartbeat_id, LoggerBase& logger) {
  std::string error;
  std::string path = AppDataDir(kHeartbeatDirectoryName, &error);
  if (!error.empty()) {
    logger.LogError("%s", error.c_str());
    return std::string();
  }
  if (path.empty()) return path;
  path += '/';
  path += kHeartbeatFilePrefix;
  path += SanitizeHeartbeatId(heartbeat_id);
  return path;
}

}  // namespace

HeartbeatFileSystem::~HeartbeatFileSystem() = default;

UniqueFileHandle HeartbeatFileSystem::CreateForWriting(
    const std::wstring& path) {
  return UniqueFileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr,
                                        CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                        nullptr));
}

bool HeartbeatFileSystem::Write(HANDLE file, const void* data,
                                std::size_t size) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  while (size > 0) {
    const DWORD chunk = static_cast<DWORD>(
        size < std::size_t{MAXDWORD} ? size : std::size_t{MAXDWORD});
    DWORD written = 0;
    if (!::WriteFile(file, bytes, chunk, &written, nullptr) || written == 0) {
      return false;
    }
    bytes += written;
    size -= written;
  }
  return true;
}

bool HeartbeatFileSystem::Flush(HANDLE file) {
  return ::FlushFileBuffers(file) != 0;
}

bool HeartbeatFileSystem::MoveReplacing(const std::wstring& from,
                                        const std::wstring& to) {
  return ::MoveFileExW(from.c_str(), to.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool HeartbeatFileSystem::Delete(const std::wstring& path) {
  return ::DeleteFileW(path.c_str()) != 0;
}

HeartbeatFileSystem& HeartbeatFileSystem::Real() {
  static NoDestructor<HeartbeatFileSystem> real;
  return *real;
}

std::string SanitizeHeartbeatId(std::string_view heartbeat_id) {
  std::string sanitized;
  sanitized.reserve(heartbeat_id.size());
  for (const char c : heartbeat_id) {
    if (std::string_view(kSanitizedCharacters).find(c) ==
        std::string_view::npos) {
      sanitized += c;
    }
  }
  return sanitized;
}

HeartbeatStorage::HeartbeatStorage(std::string_view heartbeat_id,
                                   LoggerBase& logger,
                                   HeartbeatFileSystem& file_system)
    : path_utf8_(FormPath(heartbeat_id, logger)),
      path_(Utf8ToNative(path_utf8_)),
      logger_(logger),
      file_system_(file_system),
      file_lock_(FileLockFor(path_)) {
  UniqueFileHandle file;
  if (!path_.empty()) {
    file.reset(::CreateFileW(path_.c_str(), FILE_APPEND_DATA, kShareAll,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  }
  if (!file) logger_.LogError("Unable to open '%s'.", path_utf8_.c_str());
}

bool HeartbeatStorage::Load(HeartbeatRecord* record) const {
  UniqueFileHandle file;
  if (!path_.empty()) {
    file.reset(::CreateFileW(path_.c_str(), GENERIC_READ, kShareAll, nullptr,
                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  }
  if (!file) {
    logger_.LogError("Unable to open '%s' for reading.", path_utf8_.c_str());
    return false;
  }
  LARGE_INTEGER size;
  const bool size_known = ::GetFileSizeEx(file.get(), &size) != 0;
  if (size_known &&
      size.QuadPart > static_cast<LONGLONG>(kMaxHeartbeatFileSize)) {
    logger_.LogError("'%s' is too large to read.", path_utf8_.c_str());
    return false;
  }
  if (!size_known || size.QuadPart < 0) {
    logger_.LogError("Failed to determine size of '%s'.", path_utf8_.c_str());
    return false;
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size.QuadPart));
  // A file that shrinks meanwhile yields what could be read.
  DWORD total = 0;
  while (total < buffer.size()) {
    DWORD read = 0;
    if (!::ReadFile(file.get(), buffer.data() + total,
                    static_cast<DWORD>(buffer.size() - total), &read,
                    nullptr) ||
        read == 0) {
      break;
    }
    total += read;
  }
  file.reset();
  ReadHeartbeatLog(buffer.data(), total, record);
  return true;
}

bool HeartbeatStorage::Save(const HeartbeatRecord& record) const {
  if (path_.empty()) {
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
    return false;
  }
  flatbuffers::FlatBufferBuilder builder(kHeartbeatBuilderInitialSize);
  BuildHeartbeatLog(record, &builder);

  const std::wstring temporary = path_ + kTemporarySuffix;
  // Not shared: a second writer (another process saving the same file) fails
  // to open it rather than interleaving its bytes, and cannot move it away
  // while it is being written.
  UniqueFileHandle file = file_system_.CreateForWriting(temporary);
  if (!file) {
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
    return false;
  }
  // Flushed before the move, so that the new name never reaches the disk
  // ahead of the bytes it names.
  const bool complete =
      file_system_.Write(file.get(), builder.GetBufferPointer(),
                         builder.GetSize()) &&
      file_system_.Flush(file.get());
  file.reset();
  if (!complete) {
    file_system_.Delete(temporary);
    return false;
  }
  if (!MoveOver(file_system_, temporary, path_)) {
    file_system_.Delete(temporary);
    logger_.LogError("Unable to open '%s' for writing.", path_utf8_.c_str());
    return false;
  }
  return true;
}

}  // namespace heartbeat
}  // namespace firebase
