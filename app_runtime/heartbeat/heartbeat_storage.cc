#include "app_runtime/heartbeat/heartbeat_storage.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

#include "app_runtime/files/app_data_dir.h"
#include "app_runtime/heartbeat/heartbeat_log.h"
#include "app_runtime/text_conversion.h"
#include "base/no_destructor.h"
#include "base/win32_handles.h"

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

constexpr wchar_t kTemporarySuffix[] = L".tmp";
constexpr std::size_t kCreationTimeDigits = 16;

std::uint64_t TicksOf(const FILETIME& time) {
  return (std::uint64_t{time.dwHighDateTime} << 32) | time.dwLowDateTime;
}

// Takes the digits of `base` (10, or 16 in lower case) at the front of
// `text`, at least `min_digits` and at most `max_digits` of them, into
// `*value`.
bool TakeNumber(std::wstring_view* text, int base, std::size_t min_digits,
                std::size_t max_digits, std::uint64_t* value) {
  std::size_t digits = 0;
  *value = 0;
  while (digits < text->size() && digits < max_digits) {
    const wchar_t c = (*text)[digits];
    int digit;
    if (c >= L'0' && c <= L'9') {
      digit = c - L'0';
    } else if (base == 16 && c >= L'a' && c <= L'f') {
      digit = c - L'a' + 10;
    } else {
      break;
    }
    *value = *value * base + digit;
    ++digits;
  }
  if (digits < min_digits) return false;
  text->remove_prefix(digits);
  return true;
}

bool TakeText(std::wstring_view* text, std::wstring_view prefix) {
  if (text->substr(0, prefix.size()) != prefix) return false;
  text->remove_prefix(prefix.size());
  return true;
}

// The limits of names that the file functions take: a file name of 255
// characters (UTF-16 units on NTFS, bytes of UTF-8 on file systems that store
// UTF-8), in a path shorter than MAX_PATH.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxPathLength = MAX_PATH - 1;

// The start of the heartbeat file's name in `path`.
std::size_t NameStart(const std::wstring& path) {
  return path.find_last_of(L"\\/") + 1;
}

// How much of the heartbeat file's name at `path` begins the names of its
// temporaries whose suffix (from the full stop on) is `suffix_length` long:
// all of it when the whole name and the suffix keep within the limits, else
// all but `suffix_length` characters (a surrogate pair is not split).
std::size_t StemLength(const std::wstring& path, std::size_t suffix_length) {
  const std::wstring_view name =
      std::wstring_view(path).substr(NameStart(path));
  const bool fits =
      name.size() + suffix_length <= kMaxNameLength &&
      NativeToUtf8(name).size() + suffix_length <= kMaxNameLength &&
      path.size() + suffix_length <= kMaxPathLength;
  if (fits || name.size() <= suffix_length) return name.size();
  std::size_t stem = name.size() - suffix_length;
  if (IS_HIGH_SURROGATE(name[stem - 1])) --stem;
  return stem;
}

// The longest suffix a temporary's name has: a full stop, a process id of 10
// digits, a hyphen, the creation time, a hyphen, a sequence of 20 digits and
// ".tmp".
constexpr std::size_t kLongestSuffix =
    1 + 10 + 1 + kCreationTimeDigits + 1 + 20 + 4;

// Whether the process that wrote a temporary file has ended, so that no
// writer uses the file any more. A process that cannot be looked at (another
// user's, say) counts as running, and so does a running process of the id
// when the writer's creation time is unknown.
bool HasEnded(const TemporaryFileOwner& owner) {
  base::UniqueKernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE,
                    owner.process_id));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  if (::WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return true;
  if (owner.creation_time == 0) return false;
  FILETIME created, exited, kernel, user;
  if (!::GetProcessTimes(process.get(), &created, &exited, &kernel, &user)) {
    return false;
  }
  // The id now belongs to a later process.
  return TicksOf(created) != owner.creation_time;
}

// Deletes the temporary files of `path` whose writers have ended. Those of
// running writers, this process's included, stay: they may be in use.
void RemoveTemporariesOfEndedWriters(HeartbeatFileSystem& file_system,
                                     const std::wstring& path) {
  const std::wstring directory = path.substr(0, NameStart(path));
  // Every temporary's name begins with at least this much of the file's.
  const std::wstring pattern =
      path.substr(0, NameStart(path) + StemLength(path, kLongestSuffix)) + L"*";
  WIN32_FIND_DATAW entry;
  base::UniqueFindHandle find(
      ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                         FindExSearchNameMatch, nullptr, 0));
  if (!find) return;
  do {
    TemporaryFileOwner owner;
    if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        ParseTemporaryFileName(path, entry.cFileName, &owner) &&
        HasEnded(owner)) {
      file_system.Delete(directory + entry.cFileName);
    }
  } while (::FindNextFileW(find.get(), &entry));
}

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
  static base::NoDestructor<FileLocks> file_locks;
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

const TemporaryFileOwner& TemporaryFileOwner::Current() {
  static const TemporaryFileOwner current = [] {
    TemporaryFileOwner owner;
    owner.process_id = ::GetCurrentProcessId();
    FILETIME created, exited, kernel, user;
    if (::GetProcessTimes(::GetCurrentProcess(), &created, &exited, &kernel,
                          &user)) {
      owner.creation_time = TicksOf(created);
    }
    return owner;
  }();
  return current;
}

std::wstring TemporaryFilePath(const std::wstring& path,
                               const TemporaryFileOwner& owner,
                               std::uint64_t sequence) {
  wchar_t numbers[64];
  std::swprintf(numbers, sizeof(numbers) / sizeof(numbers[0]),
                L".%lu-%016llx-%llu",
                static_cast<unsigned long>(owner.process_id),
                static_cast<unsigned long long>(owner.creation_time),
                static_cast<unsigned long long>(sequence));
  const std::wstring suffix = numbers + std::wstring(kTemporarySuffix);
  return path.substr(0, NameStart(path) + StemLength(path, suffix.size())) +
         suffix;
}

bool ParseTemporaryFileName(const std::wstring& path, std::wstring_view name,
                            TemporaryFileOwner* owner) {
  // The name's stem ends at its first full stop; sanitised ids have none.
  const std::size_t stop = name.find(L'.');
  if (stop == std::wstring_view::npos) return false;
  std::wstring_view suffix = name.substr(stop);
  const std::wstring_view file_name =
      std::wstring_view(path).substr(NameStart(path));
  if (stop != StemLength(path, suffix.size()) ||
      name.substr(0, stop) != file_name.substr(0, stop)) {
    return false;
  }
  std::uint64_t process_id = 0;
  std::uint64_t sequence = 0;
  if (!TakeText(&suffix, L".") ||
      !TakeNumber(&suffix, 10, 1, 10, &process_id) || process_id > MAXDWORD ||
      !TakeText(&suffix, L"-") ||
      !TakeNumber(&suffix, 16, kCreationTimeDigits, kCreationTimeDigits,
                  &owner->creation_time) ||
      !TakeText(&suffix, L"-") || !TakeNumber(&suffix, 10, 1, 20, &sequence)) {
    return false;
  }
  owner->process_id = static_cast<DWORD>(process_id);
  return suffix == kTemporarySuffix;
}

HeartbeatFileSystem::~HeartbeatFileSystem() = default;

base::UniqueFileHandle HeartbeatFileSystem::CreateForWriting(
    const std::wstring& path) {
  return base::UniqueFileHandle(::CreateFileW(path.c_str(), GENERIC_WRITE, 0,
                                              nullptr, CREATE_ALWAYS,
                                              FILE_ATTRIBUTE_NORMAL, nullptr));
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
  static base::NoDestructor<HeartbeatFileSystem> real;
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
  base::UniqueFileHandle file;
  if (!path_.empty()) {
    file.reset(::CreateFileW(path_.c_str(), FILE_APPEND_DATA, kShareAll,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
  }
  if (!file) logger_.LogError("Unable to open '%s'.", path_utf8_.c_str());
}

bool HeartbeatStorage::Load(HeartbeatRecord* record) const {
  base::UniqueFileHandle file;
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

  RemoveTemporariesOfEndedWriters(file_system_, path_);
  // A name no other writer uses meanwhile; not shared while it is written.
  static std::atomic<std::uint64_t> saves_begun{0};
  const std::wstring temporary =
      TemporaryFilePath(path_, TemporaryFileOwner::Current(), ++saves_begun);
  base::UniqueFileHandle file = file_system_.CreateForWriting(temporary);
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
