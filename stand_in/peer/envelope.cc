#include "stand_in/peer/envelope.h"

#include <cstdint>
#include <utility>

#include "stand_in/common/value_notation.h"

namespace stand_in {
namespace {

Envelope Malformed(std::string problem) {
  Envelope envelope;
  envelope.kind = Envelope::Kind::kMalformed;
  envelope.problem = std::move(problem);
  return envelope;
}

}  // namespace

Envelope ReadEnvelope(const OptionalBytes& bytes) {
  if (!bytes) return Malformed("the host answered without a message");
  if (bytes->empty()) return Malformed("the host answered with zero bytes");

  std::string text;
  std::string error;
  if (!DecodeToNotation(bytes->data(), bytes->size(), &text, &error)) {
    return Malformed(error);
  }
  JsonValue notation;
  if (!ParseJson(text, &notation, &error)) return Malformed(error);
  if (!notation.is_array()) {
    return Malformed("the reply is not a list: " + text);
  }
  JsonValue::Array& elements = *notation.mutable_array();
  if (elements.size() == 1) {
    Envelope envelope;
    envelope.kind = Envelope::Kind::kSuccess;
    envelope.value = std::move(elements[0]);
    return envelope;
  }
  if (elements.size() == 3) {
    if (!elements[0].is_string() || !elements[1].is_string()) {
      return Malformed("an error reply whose code or message is no string: " +
                       text);
    }
    Envelope envelope;
    envelope.kind = Envelope::Kind::kError;
    envelope.code = elements[0].string_value();
    envelope.message = elements[1].string_value();
    envelope.details = std::move(elements[2]);
    return envelope;
  }
  return Malformed("a list of " + std::to_string(elements.size()) +
                   " elements, neither a success nor an error: " + text);
}

std::string DescribeEnvelope(const Envelope& envelope) {
  std::string line;
  switch (envelope.kind) {
    case Envelope::Kind::kSuccess:
      line = "ok: ";
      AppendJson(envelope.value, &line);
      break;
    case Envelope::Kind::kError:
      line = "error: ";
      AppendJsonString(envelope.code, &line);
      line += ", ";
      AppendJsonString(envelope.message, &line);
      if (!envelope.details.is_null()) {
        line += ", details ";
        AppendJson(envelope.details, &line);
      }
      break;
    case Envelope::Kind::kMalformed:
      line = "malformed reply: " + envelope.problem;
      break;
  }
  return line;
}

}  // namespace stand_in
