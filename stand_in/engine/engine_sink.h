// Where a stand-in engine's lines for the Dart side go. Every line the engine
// has for the Dart side (the peer protocol's EngineLine: hello, events,
// responses, messages, answers and errors) passes through one EngineSink, in
// the order the engine has them, so that the Dart side sees one record by one
// path. Two sinks exist: the connection to a peer process (peer_bridge.h),
// and the process's line sink (StandInSetLineSink in stand_in_control.h),
// through which in-process tests collect the lines of engines without a peer.
//
// A sink belongs to its engine. Write may be called from any thread; an
// engine writes one line at a time. Since every line passes through the
// engine's one Emit, that is where a time of saying could be added to each
// line, for measuring the phases of a start.

#ifndef STAND_IN_ENGINE_ENGINE_SINK_H_
#define STAND_IN_ENGINE_ENGINE_SINK_H_

#include <memory>

#include "engine_client/flutter_windows.h"
#include "stand_in/engine/stand_in_control.h"
#include "stand_in/protocol/peer_protocol.h"

namespace stand_in {

class EngineSink {
 public:
  virtual ~EngineSink() = default;

  // Any thread. Takes one line; a line nobody can take is dropped.
  virtual void Write(const EngineLine& line) = 0;
};

// The sink of an engine without a peer: the process's line sink as it is set
// when each line is written (none: the line is dropped), given `engine` and
// the line's text.
std::unique_ptr<EngineSink> MakeProcessSink(FlutterDesktopEngineRef engine);

// Any thread. Sets the process's line sink (none: lines are dropped); once it
// returns, the previous sink is called no more.
void SetProcessLineSink(StandInLineSink sink, void* context);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_ENGINE_SINK_H_
