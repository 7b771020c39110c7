// velmo-peer: commands of the stand-in peer.
//
//   velmo-peer encode JSON   prints the standard-format bytes of the value in
//                            the notation JSON as lower-case hex on one line
//   velmo-peer decode HEX    prints the value of the message HEX in canonical
//                            notation on one line
//   velmo-peer demo [--bundle DIR] [--screenshot FILE] [--timeout SECONDS]
//                            runs the bundle's velmo.exe (under Wine on
//                            Linux) and plays the Dart side of its start-up
//                            (demo.h); exits 0 when every step went as
//                            expected
//
// Bad input prints one line on the standard error stream and exits with 2.

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "base/hex.h"
#include "stand_in/common/json.h"
#include "stand_in/common/value_notation.h"
#include "stand_in/peer/demo.h"
#include "stand_in/peer/system.h"

namespace {

constexpr int kBadInput = 2;

constexpr char kUsage[] =
    "usage: velmo-peer encode JSON | velmo-peer decode HEX | "
    "velmo-peer demo [--bundle DIR] [--screenshot FILE] [--timeout SECONDS]";

// The longest run `demo --timeout` accepts: one day.
constexpr long kMaxTimeoutSeconds = 86400;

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
  PrintLine(base::ToHex(bytes));
  return 0;
}

int Decode(std::string_view hex) {
  std::vector<uint8_t> bytes;
  std::string error;
  if (!base::ParseHex(hex, &bytes, &error)) return Fail(error);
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

// Reads the options of `demo`, each as "--name VALUE" or "--name=VALUE".
int Demo(int argc, char** argv) {
  stand_in::DemoOptions options;
  options.bundle_dir = VELMO_DEFAULT_BUNDLE;
  for (int i = 2; i < argc; ++i) {
    std::string_view arg = argv[i];
    std::string_view name = arg;
    std::string value;
    bool has_value = false;
    if (const size_t equals = arg.find('=');
        arg.rfind("--", 0) == 0 && equals != std::string_view::npos) {
      name = arg.substr(0, equals);
      value = std::string(arg.substr(equals + 1));
      has_value = true;
    }
    if (name != "--bundle" && name != "--screenshot" && name != "--timeout") {
      return Fail("demo: unknown option " + stand_in::QuoteJson(arg) + "; " +
                  kUsage);
    }
    if (!has_value) {
      if (i + 1 == argc) {
        return Fail("demo: " + std::string(name) + " needs a value");
      }
      value = argv[++i];
    }
    if (name == "--bundle") {
      options.bundle_dir = value;
    } else if (name == "--screenshot") {
      options.screenshot_path = value;
    } else {
      char* end = nullptr;
      errno = 0;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      if (value.empty() || *end != '\0' || errno != 0 || seconds <= 0 ||
          seconds > kMaxTimeoutSeconds) {
        return Fail("demo: --timeout takes a number of seconds from 1 to " +
                    std::to_string(kMaxTimeoutSeconds));
      }
      options.timeout = std::chrono::seconds(seconds);
    }
  }
  if (options.bundle_dir.empty()) return Fail("demo: --bundle is empty");
  return stand_in::RunDemo(options);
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
  if (command == "demo") return Demo(argc, argv);
  if (command == "--help" || command == "help") {
    PrintLine(kUsage);
    return 0;
  }
  return Fail("unknown command " + stand_in::QuoteJson(command) + "; " +
              kUsage);
}

}  // namespace

int main(int argc, char** argv) {
  stand_in::KeepLineEnds();
  try {
    std::vector<std::string> arguments = stand_in::ProgramArguments(argc, argv);
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    return Run(static_cast<int>(arguments.size()), pointers.data());
  } catch (const std::exception& failure) {
    return Fail(failure.what());
  }
}
