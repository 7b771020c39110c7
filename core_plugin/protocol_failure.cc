/*
 * Gives failures their fixed protocol texts, and raises one of them when a list is too short.
 */
#include "core_plugin/protocol_failure.h"

#include <any>
#include <variant>

namespace firebase_core_windows {

const char* FailureText(const std::exception& failure) noexcept {
  if (dynamic_cast<const std::bad_variant_access*>(&failure) != nullptr) {
    return kBadVariantAccess;
  }
  if (dynamic_cast<const std::bad_any_cast*>(&failure) != nullptr) {
    return kBadAnyCast;
  }
  // Such a text may belong to `failure` itself, so callers must copy it before the exception is
  // gone.
  return failure.what();
}

const flutter::EncodableValue& ElementAt(const flutter::ValueList& list,
                                         size_t index) {
  if (index >= list.size()) throw ProtocolFailure(kInvalidVectorSubscript);
  return list[index];
}

}  // namespace firebase_core_windows
