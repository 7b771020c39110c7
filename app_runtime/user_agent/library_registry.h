// The Firebase libraries present in the process and the user-agent text
// formed from them.
//
// The user agent lists every registered library as name "/" version, in
// byte-wise order of the names, separated by single spaces: for example
// "fire-cpp/12.7.0 fire-cpp-arch/x86_64 flutter-fire-core/3.15.2". The
// heartbeat bookkeeping records it with every heartbeat.
//
// The process-wide registry (the free functions below) is created on first
// use, never destroyed, and guarded by RegistryMutex(), the recursive lock it
// shares with the app registry. All of its functions may be called from any
// thread, also while the calling thread holds RegistryMutex().

#ifndef APP_RUNTIME_USER_AGENT_LIBRARY_REGISTRY_H_
#define APP_RUNTIME_USER_AGENT_LIBRARY_REGISTRY_H_

#include <map>
#include <string>

#include "app_runtime/sync/mutex.h"

namespace firebase {

// Version of the runtime, as its "fire-cpp" entry gives it.
inline constexpr char kFirebaseCppVersion[] = "12.7.0";

// One registry of library names and versions. The process-wide one is
// reached through the free functions below; separate instances exist only for
// tests.
class LibraryRegistry {
 public:
  // Every operation holds `mutex` (not owned; must be recursive and outlive
  // the registry).
  explicit LibraryRegistry(Mutex& mutex) : mutex_(mutex) {}

  LibraryRegistry(const LibraryRegistry&) = delete;
  LibraryRegistry& operator=(const LibraryRegistry&) = delete;

  // Enters or updates one library. Name and version are stored as given, with
  // no validation (a null pointer counts as the empty text). Replacing a
  // non-empty, different version logs a warning; the new version wins.
  void RegisterLibrary(const char* name, const char* version);

  // Enters the runtime's own five entries ("fire-cpp", "fire-cpp-os",
  // "fire-cpp-arch", "fire-cpp-stl", "fire-cpp-buildsrc"), once per registry.
  void RegisterBuiltinLibraries();

  // A copy of the current user-agent text.
  std::string GetUserAgent() const;

 private:
  // Rebuilds user_agent_ from libraries_. REQUIRES: mutex_ held.
  void UpdateUserAgent();

  Mutex& mutex_;
  // Name to version, in byte-wise order of names. Guarded by mutex_.
  std::map<std::string, std::string> libraries_;
  // Guarded by mutex_.
  std::string user_agent_;
  // Guarded by mutex_.
  bool builtins_registered_ = false;
};

// The process-wide registry, guarded by RegistryMutex().
void RegisterLibrary(const char* name, const char* version);
void RegisterBuiltinLibraries();
std::string GetUserAgent();

}  // namespace firebase

#endif  // APP_RUNTIME_USER_AGENT_LIBRARY_REGISTRY_H_
