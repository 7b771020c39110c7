// The reply envelopes of the firebase_core channels as the Dart side reads
// them: a one-element list holds a success value, a three-element list
// [code, message, details] an error. Values are shown in the value notation
// (stand_in/common/value_notation.h).
//
// Pure functions, safe on any bytes, callable from any thread.

#ifndef STAND_IN_PEER_ENVELOPE_H_
#define STAND_IN_PEER_ENVELOPE_H_

#include <string>

#include "engine_client/encodable_value.h"
#include "stand_in/protocol/optional_bytes.h"

namespace stand_in {

struct Envelope {
  enum class Kind {
    kSuccess,    // `value` holds the value
    kError,      // `code`, `message` and `details` hold the error
    kMalformed,  // `problem` says what is wrong with the reply
  };

  Kind kind = Kind::kMalformed;
  flutter::EncodableValue value;
  std::string code;
  std::string message;
  flutter::EncodableValue details;
  std::string problem;
};

// Reads reply bytes (none when the host answered without a message).
Envelope ReadEnvelope(const OptionalBytes& bytes);

// One line for a person: `ok: <value>`, `error: "code", "message"` (followed
// by `, details <value>` when the details are not null), or `malformed
// reply: <problem>`.
std::string DescribeEnvelope(const Envelope& envelope);

}  // namespace stand_in

#endif  // STAND_IN_PEER_ENVELOPE_H_
