// The POSIX handle kinds of the project, each an alias of UniqueHandle.
// Native tree only.

#ifndef BASE_POSIX_HANDLES_H_
#define BASE_POSIX_HANDLES_H_

#include <unistd.h>

#include "base/unique_handle.h"

namespace base {

// A file descriptor (file, pipe end, socket), closed with close().
using UniqueFd = UniqueHandle<int, ::close, -1>;

}  // namespace base

#endif  // BASE_POSIX_HANDLES_H_
