/*
 * Checks the user-agent text, the override warnings and the locking of the library registry. Most
 * tests build their own LibraryRegistry over a local recursive mutex, so nothing carries over
 * between them. The ProcessLibraryRegistryTest cases use the free functions instead and share one
 * registry for the life of the program. Expected log lines are compared in full, which also
 * catches a warning that should not have appeared. The threaded tests use time limits to observe
 * blocking and completion.
 */
#include "app_runtime/user_agent/library_registry.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app_runtime/logging/log.h"
#include "app_runtime/sync/mutex.h"
#include "app_runtime/sync/registry_mutex.h"
#include "app_runtime/testing/log_capture.h"
#include "gmock/gmock.h"
#include "gtest/gtest.h"

namespace firebase {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// In the byte-wise order of the map, not in the order of registration: fire-cpp-os is registered
// second but comes fourth here.
constexpr char kBuiltinUserAgent[] =
    "fire-cpp/12.7.0 fire-cpp-arch/x86_64 "
    "fire-cpp-buildsrc/github_action_built "
    "fire-cpp-os/windows fire-cpp-stl/MD";

struct Registration {
  const char* name;
  const char* version;
};

// One row of the table below: the registrations are made in the order given, then the final text
// and the complete list of logged lines are compared. An empty log means that no warning may
// appear.
struct UserAgentCase {
  const char* label;
  std::vector<Registration> registrations;
  std::string user_agent;
  std::vector<std::string> log;
};

TEST(LibraryRegistryTest, UserAgentFollowsRegistrations) {
  const UserAgentCase cases[] = {
      {"empty registry", {}, "", {}},
      {"two entries", {{"a", "1"}, {"b", "2"}}, "a/1 b/2", {}},
      {"registration order does not matter",
       {{"b", "2"}, {"a", "1"}},
       "a/1 b/2",
       {}},
      {"same version again changes nothing",
       {{"a", "1"}, {"a", "1"}},
       "a/1",
       {}},
      {"new version overrides with a warning",
       {{"a", "1"}, {"a", "2"}},
       "a/2",
       {"WARNING: Library a is already registered with version 1. This will be "
        "overridden with version 2."}},
      {"a longer version is a different version",
       {{"lib", "1"}, {"lib", "1.0"}},
       "lib/1.0",
       {"WARNING: Library lib is already registered with version 1. This will "
        "be overridden with version 1.0."}},
      {"empty version, then a version, without warning",
       {{"a", ""}, {"a", "1"}},
       "a/1",
       {}},
      {"empty version keeps the slash", {{"a", ""}}, "a/", {}},
      {"a prefix sorts first",
       {{"fire-cpp-arch", "x"}, {"fire-cpp", "y"}},
       "fire-cpp/y fire-cpp-arch/x",
       {}},
      {"names order byte-wise",
       {{"\xC3\xA9", "3"}, {"a", "2"}, {"B", "1"}},
       "B/1 a/2 \xC3\xA9/3",
       {}},
      {"texts are taken unchanged", {{"my lib/x", "1 2"}}, "my lib/x/1 2", {}},
      {"null counts as empty", {{nullptr, nullptr}}, "/", {}},
  };
  for (const UserAgentCase& c : cases) {
    SCOPED_TRACE(c.label);
    // Declared before the registry, which keeps only a reference to it, so that it is destroyed
    // after the registry. A new pair for each row makes the rows independent.
    Mutex mutex(kMutexModeRecursive);
    LibraryRegistry registry(mutex);
    test::ScopedLogCapture log;
    for (const Registration& r : c.registrations) {
      registry.RegisterLibrary(r.name, r.version);
    }
    EXPECT_EQ(registry.GetUserAgent(), c.user_agent);
    EXPECT_THAT(log.lines(), ElementsAreArray(c.log));
  }
}

TEST(LibraryRegistryTest, BuiltinsAreRegisteredOnce) {
  Mutex mutex(kMutexModeRecursive);
  LibraryRegistry registry(mutex);
  test::ScopedLogCapture log;
  registry.RegisterBuiltinLibraries();
  EXPECT_EQ(registry.GetUserAgent(), kBuiltinUserAgent);
  // A later registration of a built-in name survives a second call.
  registry.RegisterLibrary("fire-cpp", "13.0.0");
  // Without the once-only flag this call would put fire-cpp back to 12.7.0 and log a second
  // warning.
  registry.RegisterBuiltinLibraries();
  EXPECT_EQ(registry.GetUserAgent(),
            "fire-cpp/13.0.0 fire-cpp-arch/x86_64 "
            "fire-cpp-buildsrc/github_action_built fire-cpp-os/windows "
            "fire-cpp-stl/MD");
  EXPECT_THAT(log.lines(),
              ElementsAre("WARNING: Library fire-cpp is already registered "
                          "with version 12.7.0. This will be overridden with "
                          "version 13.0.0."));
}

// The process-wide registry as the core plugin and the first app creation
// fill it. The only test in this program that changes it.
TEST(ProcessLibraryRegistryTest, PluginAndBuiltins) {
  test::ScopedLogCapture log;
  // Holds only while nothing has registered in the process-wide registry, so an earlier test that
  // did so would break it.
  EXPECT_EQ(GetUserAgent(), "");
  RegisterLibrary("flutter-fire-core", "3.15.2");
  EXPECT_EQ(GetUserAgent(), "flutter-fire-core/3.15.2");
  // Taken before the built-ins are added and compared at the end, to show that the caller gets its
  // own string and not a view of the registry's text.
  const std::string copy = GetUserAgent();
  RegisterBuiltinLibraries();
  RegisterBuiltinLibraries();
  const std::string expected =
      std::string(kBuiltinUserAgent) + " flutter-fire-core/3.15.2";
  {
    // The registry lock is recursive: its holder may use the registry.
    MutexLock lock(RegistryMutex());
    EXPECT_EQ(GetUserAgent(), expected);
  }
  EXPECT_EQ(copy, "flutter-fire-core/3.15.2");
  EXPECT_THAT(log.lines(), IsEmpty());
}

// A flag that one thread sets and another waits for with a time limit.
class Signal {
 public:
  void Set() {
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    changed_.notify_all();
  }
  bool WaitFor(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate makes a Set that came before the wait count, and keeps a spurious wakeup from
    // being taken for one. The result is false only if the flag is still unset when the limit runs
    // out.
    return changed_.wait_for(lock, limit, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// The reader thread starts while this thread holds RegistryMutex(), so its GetUserAgent must block
// and the 200 ms wait must time out. Leaving the scope releases the lock, and the read then has 30
// seconds to finish. The text is compared after the join, so the two threads never touch the
// string at once.
TEST(ProcessLibraryRegistryTest, SharesTheRegistryLock) {
  Signal read;
  std::string user_agent;
  std::thread reader;
  {
    MutexLock lock(RegistryMutex());
    reader = std::thread([&] {
      user_agent = GetUserAgent();
      read.Set();
    });
    // While the app registry's lock is held elsewhere, the read waits.
    EXPECT_FALSE(read.WaitFor(std::chrono::milliseconds(200)));
  }
  EXPECT_TRUE(read.WaitFor(std::chrono::seconds(30)));
  reader.join();
  EXPECT_EQ(user_agent, GetUserAgent());
}

// Concurrent registrations all land, and every text handed out meanwhile is a
// well-formed, sorted list.
TEST(LibraryRegistryTest, ConcurrentRegistrationsAndReads) {
  constexpr int kWriters = 4;
  constexpr int kNamesPerWriter = 50;
  Mutex mutex(kMutexModeRecursive);
  LibraryRegistry registry(mutex);
  test::ScopedLogCapture log;

  std::mutex done_mutex;
  std::condition_variable done_changed;
  int writers_done = 0;
  bool reader_ok = true;
  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w) {
    threads.emplace_back([&, w] {
      for (int n = 0; n < kNamesPerWriter; ++n) {
        // Starting at 100 keeps the number at three digits (100 to 149), so byte-wise order equals
        // numeric order and the expected text can be built with plain nested loops.
        const std::string name =
            "lib-" + std::to_string(w) + "-" + std::to_string(100 + n);
        // No other writer uses this name, so v1 always comes before v2: the final version is v2,
        // with exactly one warning per name.
        registry.RegisterLibrary(name.c_str(), "v1");
        registry.RegisterLibrary(name.c_str(), "v2");
      }
      std::lock_guard<std::mutex> lock(done_mutex);
      ++writers_done;
      done_changed.notify_all();
    });
  }
  threads.emplace_back([&] {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(done_mutex);
        // The reader goes on until the last writer has reported, so its reads overlap the
        // registrations.
        if (writers_done == kWriters) break;
      }
      const std::string text = registry.GetUserAgent();
      std::string previous;
      size_t start = 0;
      while (start < text.size()) {
        // For "lib-0-100/v2 lib-0-101/v1" the first space is at 12, so the entry is the 12
        // characters before it and the next search starts at 13. The last entry has no space after
        // it and ends at the text's size, which also ends the loop.
        size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string entry = text.substr(start, end - start);
        const bool well_formed =
            entry.rfind("lib-", 0) == 0 &&
            (entry.size() > 3 &&
             (entry.compare(entry.size() - 3, 3, "/v1") == 0 ||
              entry.compare(entry.size() - 3, 3, "/v2") == 0));
        // Strictly ascending order rules out duplicates as well as misplaced entries. An empty
        // text, read before the first registration, skips the loop and passes.
        if (!well_formed || (!previous.empty() && !(previous < entry))) {
          std::lock_guard<std::mutex> lock(done_mutex);
          reader_ok = false;
        }
        previous = entry;
        start = end + 1;
      }
    }
  });
  {
    // The scope must end before the joins: the reader needs done_mutex to see the final count, and
    // joining it with the lock held would never return.
    std::unique_lock<std::mutex> lock(done_mutex);
    EXPECT_TRUE(done_changed.wait_for(lock, std::chrono::seconds(60), [&] {
      return writers_done == kWriters;
    }));
  }
  for (std::thread& thread : threads) thread.join();

  std::string expected;
  for (int w = 0; w < kWriters; ++w) {
    for (int n = 0; n < kNamesPerWriter; ++n) {
      if (!expected.empty()) expected += ' ';
      expected +=
          "lib-" + std::to_string(w) + "-" + std::to_string(100 + n) + "/v2";
    }
  }
  EXPECT_EQ(registry.GetUserAgent(), expected);
  EXPECT_TRUE(reader_ok);

  // One override warning per name, in whatever order the writers ran.
  std::vector<std::string> warnings;
  for (int w = 0; w < kWriters; ++w) {
    for (int n = 0; n < kNamesPerWriter; ++n) {
      warnings.push_back("WARNING: Library lib-" + std::to_string(w) + "-" +
                         std::to_string(100 + n) +
                         " is already registered with version v1. This will "
                         "be overridden with version v2.");
    }
  }
  // Compared without order because the interleaving of the writers differs from run to run; 4
  // writers with 50 names make 200 lines.
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAreArray(warnings));
}

}  // namespace
}  // namespace firebase
