// Connecting the host's output streams to a console.

#ifndef HOST_CONSOLE_H_
#define HOST_CONSOLE_H_

// Attaches to the parent process's console. When there is none and a
// debugger is present, creates a console and points the standard output and
// error streams (the runtime's, the C++ library's and the engine's) at it.
// Failures fall back silently. Call once, first thing in the entry point.
void AttachOrCreateConsole();

#endif  // HOST_CONSOLE_H_
