// The stand-in engine's output: it prints through the C runtime's standard
// streams, which it shares with the host.

#ifndef STAND_IN_ENGINE_OUTPUT_STREAMS_H_
#define STAND_IN_ENGINE_OUTPUT_STREAMS_H_

namespace stand_in {

// Flushes the standard output and error streams, and points each of their
// descriptors that has no usable handle at the process's standard handle,
// so that output follows a console the process made or attached after start.
void ResyncOutputStreams();

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_OUTPUT_STREAMS_H_
