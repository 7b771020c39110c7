/*
 * Keeps a sorted map of library names to versions and a user-agent text derived from it. A
 * registration that changes the map rebuilds the text at once, under the same lock, so a reader
 * only copies a finished string. The free functions forward to one process-wide registry that
 * locks RegistryMutex().
 */
#include "app_runtime/user_agent/library_registry.h"

#include <cstddef>

#include "app_runtime/logging/log.h"
#include "app_runtime/sync/registry_mutex.h"
#include "base/no_destructor.h"

namespace firebase {
namespace {

struct LibraryEntry {
  const char* name;
  const char* version;
};

// The runtime's own entries, registered in this order.
constexpr LibraryEntry kBuiltinLibraries[] = {
    {"fire-cpp", kFirebaseCppVersion},
    {"fire-cpp-os", "windows"},
    {"fire-cpp-arch", "x86_64"},
    {"fire-cpp-stl", "MD"},
    {"fire-cpp-buildsrc", "github_action_built"},
};

// Created on first use (a thread-safe static) and never destroyed, so that
// threads still reading it during process exit find it intact.
LibraryRegistry& ProcessLibraryRegistry() {
  static base::NoDestructor<LibraryRegistry> registry(RegistryMutex());
  return *registry;
}

}  // namespace

void LibraryRegistry::RegisterLibrary(const char* name, const char* version) {
  if (name == nullptr) name = "";
  if (version == nullptr) version = "";
  // Held over the map change and the rebuild, so no reader sees one without the other.
  // RegisterBuiltinLibraries already holds this mutex when it calls here, which is why it must be
  // recursive.
  MutexLock lock(mutex_);
  auto [entry, inserted] = libraries_.try_emplace(name, version);
  if (!inserted) {
    std::string& old_version = entry->second;
    // An unchanged version needs neither a warning nor a rebuild.
    if (old_version == version) return;
    if (!old_version.empty()) {
      LogWarning(
          "Library %s is already registered with version %s. This will be "
          "overridden with version %s.",
          name, old_version.c_str(), version);
    }
    old_version = version;
  }
  UpdateUserAgent();
}

void LibraryRegistry::RegisterBuiltinLibraries() {
  MutexLock lock(mutex_);
  if (builtins_registered_) return;
  for (const LibraryEntry& library : kBuiltinLibraries) {
    RegisterLibrary(library.name, library.version);
  }
  // Set only after the loop, so a call that ends in an exception leaves the built-ins open to
  // another attempt.
  builtins_registered_ = true;
}

std::string LibraryRegistry::GetUserAgent() const {
  MutexLock lock(mutex_);
  return user_agent_;
}

void LibraryRegistry::UpdateUserAgent() {
  std::size_t length = 0;
  for (const auto& [name, version] : libraries_) {
    // The 2 covers the slash and the space: a/1 and b/2 need 4 bytes each, so 8 are reserved. The
    // loop below writes "a/1 b/2 " and the last space is then dropped, leaving 7.
    length += name.size() + version.size() + 2;
  }
  user_agent_.clear();
  user_agent_.reserve(length);
  for (const auto& [name, version] : libraries_) {
    user_agent_.append(name).append(1, '/').append(version).append(1, ' ');
  }
  if (!user_agent_.empty()) user_agent_.pop_back();
}

void RegisterLibrary(const char* name, const char* version) {
  ProcessLibraryRegistry().RegisterLibrary(name, version);
}

void RegisterBuiltinLibraries() {
  ProcessLibraryRegistry().RegisterBuiltinLibraries();
}

std::string GetUserAgent() { return ProcessLibraryRegistry().GetUserAgent(); }

}  // namespace firebase
