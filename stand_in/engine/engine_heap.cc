// The engine library's operator new and delete: blocks of the C runtime's
// heap, as the default ones, whose sizes are counted as bytes the engine
// holds (engine_trace.h). They serve this library's own code only: every
// module linked with its own C++ runtime has its own operator new.

#include <malloc.h>

#include <cstdlib>
#include <new>

#include "stand_in/engine/engine_trace.h"

namespace {

void* Allocate(std::size_t size) noexcept {
  void* block = std::malloc(size != 0 ? size : 1);
  if (block != nullptr) {
    stand_in::AddEngineBytes(static_cast<int64_t>(_msize(block)));
  }
  return block;
}

void Free(void* block) noexcept {
  if (block == nullptr) return;
  stand_in::AddEngineBytes(-static_cast<int64_t>(_msize(block)));
  std::free(block);
}

void* AllocateOrThrow(std::size_t size) {
  void* block = Allocate(size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* block) noexcept { Free(block); }
void operator delete[](void* block) noexcept { Free(block); }
void operator delete(void* block, std::size_t) noexcept { Free(block); }
void operator delete[](void* block, std::size_t) noexcept { Free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Free(block);
}
