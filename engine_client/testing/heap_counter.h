// Test helper: counts the heap of the executable that links heap_counter.cc,
// which replaces the global operator new and delete (so at most one such
// file per executable). Any thread.

#ifndef ENGINE_CLIENT_TESTING_HEAP_COUNTER_H_
#define ENGINE_CLIENT_TESTING_HEAP_COUNTER_H_

#include <cstddef>

namespace test {

// Bytes allocated through operator new and not yet deleted.
size_t LiveHeapBytes();

// The most bytes live at once since the last ResetPeakHeap (which sets it to
// what is live now).
size_t PeakHeapBytes();
void ResetPeakHeap();

}  // namespace test

#endif  // ENGINE_CLIENT_TESTING_HEAP_COUNTER_H_
