/*
 * Duplicates a standard handle as inheritable with the same access, leaving the original untouched
 * and giving the caller sole ownership of the copy.
 */
#include "base/win32_handles.h"

namespace base {

UniqueKernelHandle InheritableStandardHandle(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  UniqueKernelHandle duplicate;
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
      !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(),
                       duplicate.put(), 0, TRUE, DUPLICATE_SAME_ACCESS)) {
    return {};
  }
  return duplicate;
}

}  // namespace base
