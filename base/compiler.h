// The attributes that this project's code asks of its compilers (GCC and
// clang, both in their GNU dialect, natively and for mingw-w64), in one place.
// Nothing else of ours names a compiler.

#ifndef BASE_COMPILER_H_
#define BASE_COMPILER_H_

#include <cstdio>  // Defines __MINGW_PRINTF_FORMAT on mingw-w64.

// Checks the calls of a printf-like function: argument `format_index` is the
// format, the variable arguments start at `first_arg` (both counted from 1,
// with a member function's object as 1). On mingw-w64 the format is the one
// of the printf that <cstdio> selected (the C99 one or the system's).
#if defined(__MINGW_PRINTF_FORMAT)
#define VELMO_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(__MINGW_PRINTF_FORMAT, format_index, first_arg)))
#elif defined(__GNUC__)
#define VELMO_PRINTF_FORMAT(format_index, first_arg) \
  __attribute__((format(printf, format_index, first_arg)))
#else
#define VELMO_PRINTF_FORMAT(format_index, first_arg)
#endif

// An inline function that is inlined even where the compiler would not
// (unoptimised or sanitized builds), for the few small ones of hot loops.
#if defined(__GNUC__)
#define VELMO_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define VELMO_ALWAYS_INLINE inline
#endif

#endif  // BASE_COMPILER_H_
