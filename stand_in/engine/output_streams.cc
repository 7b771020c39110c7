/*
 * Flushes both C streams before it touches descriptors 1 and 2, then gives each one that lacks a
 * usable handle a duplicate of the process's standard handle.
 */
#include "stand_in/engine/output_streams.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace stand_in {
namespace {

bool IsUsable(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Reopens descriptor `fd` on `standard_handle` when it has no usable handle.
void Reattach(int fd, DWORD standard_handle) {
  if (IsUsable(reinterpret_cast<HANDLE>(_get_osfhandle(fd)))) return;
  const HANDLE handle = GetStdHandle(standard_handle);
  if (!IsUsable(handle)) return;
  // Closing a descriptor closes its handle too, so it gets a duplicate and the process's own stays
  // open.
  HANDLE duplicate = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                       &duplicate, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  const int opened =
      _open_osfhandle(reinterpret_cast<intptr_t>(duplicate), _O_TEXT);
  if (opened < 0) {
    CloseHandle(duplicate);
    return;
  }
  // If the free descriptor picked was `fd` itself, closing it would undo the work.
  if (opened != fd) {
    _dup2(opened, fd);
    _close(opened);
  }
}

}  // namespace

void ResyncOutputStreams() {
  std::fflush(stdout);
  std::fflush(stderr);
  Reattach(1, STD_OUTPUT_HANDLE);
  Reattach(2, STD_ERROR_HANDLE);
}

}  // namespace stand_in
