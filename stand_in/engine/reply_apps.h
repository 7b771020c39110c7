// The app names the stand-in engine shows in its status picture, read from the
// host's replies on the firebase_core channels that initialise apps.
//
// Only the standard message format is known here: a value under a type code
// of 128 or more is read as the value that follows its code, and the first
// text inside a value of code 130 (an initialise response), when not empty,
// is taken as an app's name. Platform neutral.

#ifndef STAND_IN_ENGINE_REPLY_APPS_H_
#define STAND_IN_ENGINE_REPLY_APPS_H_

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace stand_in {

// True for the channels whose replies name apps: those ending in
// ".initializeApp" or ".initializeCore".
bool NamesApps(std::string_view channel);

// Adds the app names found in the reply `bytes` to `*names`. Any bytes are
// safe; malformed ones add nothing (the codec may print a line).
void CollectAppNames(const uint8_t* bytes, size_t size,
                     std::set<std::string>* names);

}  // namespace stand_in

#endif  // STAND_IN_ENGINE_REPLY_APPS_H_
