/*
 * Turns the raw bytes of a reply into an `Envelope` and an `Envelope` into one line of text.
 * `ReadEnvelope` decodes the bytes first and then decides by the shape of the decoded list, so
 * each input ends in one of the three kinds and failures travel as data in `problem`.
 * `DescribeEnvelope` switches on the kind and reads only the fields that belong to it.
 */
#include "stand_in/peer/envelope.h"

#include <utility>
#include <variant>

#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"

namespace stand_in {
namespace {

using flutter::EncodableValue;
using flutter::ValueList;

Envelope Malformed(std::string problem) {
  Envelope envelope;
  envelope.kind = Envelope::Kind::kMalformed;
  envelope.problem = std::move(problem);
  return envelope;
}

// The notation of a decoded value; its failure text if it has none.
std::string Notation(const EncodableValue& value) {
  // `ValueToNotation` fills one of the two strings, so the caller gets something to print in
  // either case.
  std::string text;
  std::string error;
  return ValueToNotation(value, &text, &error) ? text : error;
}

// A string the notation shows as a JSON string (not as {"strhex":...}).
const std::string* TextOf(const EncodableValue& value) {
  const auto* text = std::get_if<std::string>(&value);
  return text != nullptr && IsValidUtf8(*text) ? text : nullptr;
}

}  // namespace

Envelope ReadEnvelope(const OptionalBytes& bytes) {
  if (!bytes) return Malformed("the host answered without a message");
  if (bytes->empty()) return Malformed("the host answered with zero bytes");

  EncodableValue reply;
  std::string error;
  if (!DecodeValue(bytes->data(), bytes->size(), &reply, &error)) {
    return Malformed(error);
  }
  // `elements` points into `reply`, so `reply` must outlive it, and nothing may be moved out
  // before the last `Notation(reply)` on that path.
  auto* elements = std::get_if<ValueList>(&reply);
  if (elements == nullptr) {
    return Malformed("the reply is not a list: " + Notation(reply));
  }
  if (elements->size() == 1) {
    Envelope envelope;
    envelope.kind = Envelope::Kind::kSuccess;
    envelope.value = std::move((*elements)[0]);
    return envelope;
  }
  if (elements->size() == 3) {
    const std::string* code = TextOf((*elements)[0]);
    const std::string* message = TextOf((*elements)[1]);
    // Null stands for both a wrong type and bytes that are not UTF-8, so `["code",null,null]` ends
    // here as well.
    if (code == nullptr || message == nullptr) {
      return Malformed("an error reply whose code or message is no string: " +
                       Notation(reply));
    }
    Envelope envelope;
    envelope.kind = Envelope::Kind::kError;
    envelope.code = *code;
    envelope.message = *message;
    envelope.details = std::move((*elements)[2]);
    return envelope;
  }
  return Malformed(
      "a list of " + std::to_string(elements->size()) +
      " elements, neither a success nor an error: " + Notation(reply));
}

std::string DescribeEnvelope(const Envelope& envelope) {
  switch (envelope.kind) {
    case Envelope::Kind::kSuccess:
      return "ok: " + Notation(envelope.value);
    case Envelope::Kind::kError: {
      std::string line = "error: " + QuoteJson(envelope.code) + ", " +
                         QuoteJson(envelope.message);
      // Null details are left out: `["a","b",null]` reads `error: "a", "b"`.
      if (!envelope.details.IsNull()) {
        line += ", details " + Notation(envelope.details);
      }
      return line;
    }
    case Envelope::Kind::kMalformed:
      return "malformed reply: " + envelope.problem;
  }
  // Reached only if `kind` holds none of the enumerators.
  return std::string();
}

}  // namespace stand_in
