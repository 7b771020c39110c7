// Feeds any bytes to the google-services reader as configuration text (up to
// the first NUL, as a file's text is read) and checks what it made of them:
//   - the result is one the text can give, the parser's error text comes
//     exactly with a parse failure, the fields assigned are exactly the ones
//     that result allows (client_id never), and no value holds a NUL (each
//     ends at the first one);
//   - a record that starts empty ends with the same values;
//   - the values read, written back as a configuration of their own, read
//     back as the same result and values.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app_runtime/config/app_options.h"
#include "app_runtime/config/google_services_reader.h"

namespace firebase {
namespace {

// No read can assign this: values end at their first NUL.
const std::string& Unassigned() {
  static const std::string text("\0unassigned", 11);
  return text;
}

struct Field {
  const char* name;
  std::string AppOptions::*member;
};

constexpr Field kProjectFields[] = {
    {"firebase_url", &AppOptions::database_url},
    {"project_number", &AppOptions::messaging_sender_id},
    {"storage_bucket", &AppOptions::storage_bucket},
    {"project_id", &AppOptions::project_id},
};
constexpr Field kClientFields[] = {
    {"package_name", &AppOptions::package_name},
    {"current_key", &AppOptions::api_key},
    {"mobilesdk_app_id", &AppOptions::app_id},
    {"tracking_id", &AppOptions::tracking_id},
};

// Calls `f` with each of the eight fields a configuration fills.
template <typename F>
void ForEachField(F f) {
  for (const Field& field : kProjectFields) f(field);
  for (const Field& field : kClientFields) f(field);
}

AppOptions AllUnassigned() {
  AppOptions options;
  ForEachField(
      [&](const Field& field) { options.*field.member = Unassigned(); });
  options.client_id = Unassigned();
  return options;
}

bool Assigned(const AppOptions& options, const Field& field) {
  return options.*field.member != Unassigned();
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "google_services_fuzz: %s\n", what);
  std::abort();
}

// A JSON string that the parser reads back as exactly `value`: printable
// ASCII as itself, every other byte as a \x escape.
std::string Quoted(const std::string& value) {
  std::string quoted = "\"";
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f && c != '"' && c != '\\') {
      quoted += c;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof(escape), "\\x%02x", byte);
      quoted += escape;
    }
  }
  return quoted + "\"";
}

// `"name": value` for each field of `fields` that `options` has, with the
// field names as the configuration has them, comma separated.
std::string Members(const AppOptions& options, const Field* begin,
                    const Field* end) {
  std::string members;
  for (const Field* field = begin; field != end; ++field) {
    if (!Assigned(options, *field)) continue;
    if (!members.empty()) members += ",";
    members += "\"" + std::string(field->name) +
               "\":" + Quoted(options.*field->member);
  }
  return members;
}

// A configuration that holds exactly the values a read assigned, laid out
// as the reader looks for them.
std::string Rewritten(ConfigReadResult result, const AppOptions& options) {
  if (result == ConfigReadResult::kNoProjectInfo) return "{}";
  std::string text =
      "{\"project_info\":{" +
      Members(options, std::begin(kProjectFields), std::end(kProjectFields)) +
      "}";
  if (result == ConfigReadResult::kRead) {
    text += ",\"client\":[{\"client_info\":{";
    if (Assigned(options, kClientFields[2])) {
      text += Members(options, &kClientFields[2], &kClientFields[3]) + ",";
    }
    text += "\"android_client_info\":{" +
            Members(options, &kClientFields[0], &kClientFields[1]) + "}}";
    if (Assigned(options, kClientFields[1])) {
      text += ",\"api_key\":[{" +
              Members(options, &kClientFields[1], &kClientFields[2]) + "}]";
    }
    if (Assigned(options, kClientFields[3])) {
      text += ",\"services\":{\"analytics_service\":{\"analytics_property\":{" +
              Members(options, &kClientFields[3], &kClientFields[4]) + "}}}";
    }
    text += "}]";
  }
  return text + "}";
}

bool SameValues(const AppOptions& a, const AppOptions& b) {
  bool same = a.client_id == b.client_id;
  ForEachField(
      [&](const Field& field) { same &= a.*field.member == b.*field.member; });
  return same;
}

// Checks one read of `text`; returns its result and values.
ConfigReadResult CheckedRead(const char* text, AppOptions* options) {
  static const std::string kUntouched = "untouched";
  *options = AllUnassigned();
  std::string parser_error = kUntouched;
  const ConfigReadResult result =
      ReadGoogleServicesText(text, options, &parser_error);

  bool project_allowed = false;
  bool client_allowed = false;
  switch (result) {
    case ConfigReadResult::kSchemaNotParsed:
      Fail("the compiled-in schema did not parse");
    case ConfigReadResult::kTextNotParsed:
      if (parser_error == kUntouched || parser_error.empty()) {
        Fail("a parse failure without the parser's error text");
      }
      break;
    case ConfigReadResult::kRead:
      if (!Assigned(*options, kClientFields[0])) {
        Fail("a client was read without its package name");
      }
      client_allowed = true;
      project_allowed = true;
      break;
    case ConfigReadResult::kNoClient:
      project_allowed = true;
      break;
    case ConfigReadResult::kIntegrityCheckFailed:
    case ConfigReadResult::kNoProjectInfo:
      break;
  }
  if (result != ConfigReadResult::kTextNotParsed &&
      parser_error != kUntouched) {
    Fail("a parser error text beside another result");
  }
  for (const Field& field : kProjectFields) {
    if (!project_allowed && Assigned(*options, field)) {
      Fail("a project value assigned although the result allows none");
    }
  }
  for (const Field& field : kClientFields) {
    if (!client_allowed && Assigned(*options, field)) {
      Fail("a client value assigned although the result allows none");
    }
  }
  if (options->client_id != Unassigned()) Fail("client_id was assigned");
  ForEachField([&](const Field& field) {
    if (Assigned(*options, field) &&
        (options->*field.member).find('\0') != std::string::npos) {
      Fail("a value holds a NUL");
    }
  });

  // The same text into an empty record: the same values, and nothing else.
  AppOptions fresh;
  std::string ignored;
  if (ReadGoogleServicesText(text, &fresh, &ignored) != result) {
    Fail("a second read of the same text gave another result");
  }
  AppOptions expected = *options;
  ForEachField([&](const Field& field) {
    if (!Assigned(expected, field)) (expected.*field.member).clear();
  });
  expected.client_id.clear();
  if (!SameValues(fresh, expected)) {
    Fail("the values read depend on what the record held before");
  }
  return result;
}

}  // namespace
}  // namespace firebase

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using firebase::ConfigReadResult;
  // A copy of exactly the input's size plus its terminator, so that every
  // read past the text's end is seen.
  const std::string text(reinterpret_cast<const char*>(data), size);
  firebase::AppOptions options;
  const ConfigReadResult result = firebase::CheckedRead(text.c_str(), &options);
  if (result == ConfigReadResult::kTextNotParsed ||
      result == ConfigReadResult::kIntegrityCheckFailed) {
    return 0;
  }
  const std::string rewritten = firebase::Rewritten(result, options);
  firebase::AppOptions reread;
  if (firebase::CheckedRead(rewritten.c_str(), &reread) != result ||
      !firebase::SameValues(reread, options)) {
    std::fprintf(stderr, "rewritten: %s\n", rewritten.c_str());
    firebase::Fail("the values read, written back, read differently");
  }
  return 0;
}
