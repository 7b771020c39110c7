// velmo-peer: commands of the stand-in peer.
//
//   velmo-peer encode JSON   prints the standard-format bytes of the value in
//                            the notation JSON as lower-case hex on one line
//   velmo-peer decode HEX    prints the value of the message HEX in canonical
//                            notation on one line
//
// Bad input prints one line on the standard error stream and exits with 2.

#include <cstdio>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "stand_in/common/hex.h"
#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"

namespace {

constexpr int kBadInput = 2;

constexpr char kUsage[] =
    "usage: velmo-peer encode JSON | velmo-peer decode HEX";

int Fail(const std::string& message) {
  std::fprintf(stderr, "velmo-peer: %s\n", message.c_str());
  return kBadInput;
}

void PrintLine(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Encode(std::string_view notation) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!stand_in::EncodeNotation(notation, &bytes, &error)) return Fail(error);
  PrintLine(stand_in::ToHex(bytes));
  return 0;
}

int Decode(std::string_view hex) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!stand_in::ParseHex(hex, &bytes, &error)) return Fail(error);
  // Zero bytes are still a present message; never hand the reader a null
  // pointer.
  static const uint8_t kNoBytes = 0;
  const uint8_t* data = bytes.empty() ? &kNoBytes : bytes.data();
  std::string notation;
  if (!stand_in::DecodeToNotation(data, bytes.size(), &notation, &error)) {
    return Fail(error);
  }
  PrintLine(notation);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc < 2) return Fail(kUsage);
  const std::string_view command = argv[1];
  if (command == "encode" || command == "decode") {
    if (argc != 3) {
      return Fail(std::string(command) + " takes exactly one argument; " +
                  kUsage);
    }
    return command == "encode" ? Encode(argv[2]) : Decode(argv[2]);
  }
  if (command == "--help" || command == "help") {
    PrintLine(kUsage);
    return 0;
  }
  std::string message = "unknown command ";
  stand_in::AppendJsonString(command, &message);
  return Fail(message + "; " + kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}
