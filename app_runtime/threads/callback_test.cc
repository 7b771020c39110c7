/*
 * Checks that CallbackStdFunction runs its own copy of a callable and throws for an empty one, and
 * that the callback module counts references to a single dispatcher.
 */
#include "app_runtime/threads/callback.h"

#include <functional>

#include "gtest/gtest.h"

namespace firebase {
namespace callback {
namespace {

TEST(CallbackStdFunctionTest, RunsACopyOfTheCallable) {
  int runs = 0;
  std::function<void()> function = [&runs] { ++runs; };
  CallbackStdFunction callback(function);
  function = nullptr;  // The callback holds its own copy.
  Callback& base = callback;
  base.Run();
  base.Run();
  EXPECT_EQ(runs, 2);
}

TEST(CallbackStdFunctionTest, EmptyCallableThrowsBadFunctionCall) {
  // Braces are needed here: with parentheses the line would declare a function, not an object.
  CallbackStdFunction callback{std::function<void()>()};
  EXPECT_THROW(callback.Run(), std::bad_function_call);
}

TEST(CallbackModuleTest, EachInitializationAddsOneReferenceToOneDispatcher) {
  // Nothing else in this test program initialises the module.
  EXPECT_EQ(CallbackModuleReferenceCount(), 0);
  // The null check has to precede the first InitializeCallbacks, because the dispatcher then lives
  // until the process ends.
  EXPECT_EQ(GetCallbackDispatcher(), nullptr);
  InitializeCallbacks();
  CallbackDispatcher* const dispatcher = GetCallbackDispatcher();
  ASSERT_NE(dispatcher, nullptr);
  InitializeCallbacks();
  InitializeCallbacks();
  EXPECT_EQ(CallbackModuleReferenceCount(), 3);
  EXPECT_EQ(GetCallbackDispatcher(), dispatcher);
  MutexLock lock(dispatcher->queue_mutex);
  EXPECT_TRUE(dispatcher->queue.empty());
}

}  // namespace
}  // namespace callback
}  // namespace firebase
