// Feeds the configuration reader a deterministic stream of mutated and
// generated inputs built from the real sample files, and checks that every
// one ends in a result and the messages the reader defines, without a crash.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "app_runtime/config/google_services_config.h"
#include "app_runtime/logging/log.h"
#include "app_runtime/testing/config_test_support.h"
#include "app_runtime/testing/log_capture.h"
#include "gtest/gtest.h"
#include "testing/file_contents.h"
#include "testing/random.h"
#include "testing/temp_folder.h"

namespace firebase {
namespace {

using config_test::ExpectedRead;
using config_test::GoogleServicesTestdataDir;
using config_test::LoadExpectedReads;
using test::ReadWholeFile;
using test::TempWorkingDirectory;
using test::WriteWholeFile;

constexpr int kInputCount = 100000;
// Every kFileEvery-th input also goes through a file and ReadConfigFile.
constexpr int kFileEvery = 97;
constexpr std::uint64_t kSeed = 0x56454c4d4f434647;  // Fixed: runs repeat.

using test::Random;

// Mutate writes these over existing bytes. A 0x00 among them ends the text early, since
// ReadJsonConfig takes a NUL-terminated string.
constexpr unsigned char kInterestingBytes[] = {
    0x00, 0x01, 0x7f, 0x80, 0xbf, 0xc0, 0xc1, 0xc2, 0xdf, 0xe0, 0xed,
    0xef, 0xf0, 0xf4, 0xf5, 0xfe, 0xff, '"',  '\\', '{',  '}',  '[',
    ']',  ':',  ',',  '/',  '*',  '-',  '+',  '.',  '0',  '9',  'e',
    'u',  'n',  't',  'f',  ' ',  '\t', '\r', '\n', '\'', '$',  'x',
};

// Fragments that Mutate inserts at any position. Names carry their own quotes, and some entries,
// such as the lone quote or an opened array, are unbalanced, so an insertion can break the text as
// well as extend it. The directives belong to the FlatBuffers schema language, not to JSON.
constexpr const char* kTokens[] = {
    "\"project_info\"",
    "\"client\"",
    "\"configuration_version\"",
    "\"project_number\"",
    "\"firebase_url\"",
    "\"project_id\"",
    "\"storage_bucket\"",
    "\"client_info\"",
    "\"oauth_client\"",
    "\"api_key\"",
    "\"services\"",
    "\"mobilesdk_app_id\"",
    "\"android_client_info\"",
    "\"package_name\"",
    "\"client_id\"",
    "\"client_type\"",
    "\"android_info\"",
    "\"certificate_hash\"",
    "\"current_key\"",
    "\"analytics_service\"",
    "\"appinvite_service\"",
    "\"ads_service\"",
    "\"status\"",
    "\"analytics_property\"",
    "\"tracking_id\"",
    "\"test_banner_ad_unit_id\"",
    "\"$schema\"",
    "\"client\": [",
    "\"api_key\": [{\"current_key\": ",
    "{\"client_info\": {\"android_client_info\": {\"package_name\": \"p\"}}}",
    "\\u0000",
    "\\ud800",
    "\\udc00",
    "\\ud83d\\ude00",
    "\\u00e9",
    "\\",
    "\\x41",
    "//",
    "/*",
    "*/",
    "null",
    "true",
    "false",
    "nan",
    "inf",
    "-inf",
    "1e400",
    "-0",
    "0x7fffffff",
    "2147483648",
    "-2147483649",
    "1.5",
    "table",
    "include \"x.fbs\";",
    "namespace a;",
    "root_type GoogleServices;",
    "attribute \"a\";",
    "enum E : int { A }",
    "union U { A }",
    "rpc_service",
    "{}",
    "[]",
    "[[]]",
    "{\"\": {}}",
    ",",
    ",,",
    ":",
    "\"\"",
    "\"",
};

// Whole values of many types, put where the reader may expect a string, an object or an array.
// Some, such as nan and the hexadecimal number, are not standard JSON.
constexpr const char* kValues[] = {
    "5",
    "-1",
    "0",
    "1e400",
    "0x7fffffff",
    "true",
    "false",
    "null",
    "[]",
    "{}",
    "[1,2]",
    "\"str\"",
    "[{}]",
    "nan",
    "inf",
    "\"\"",
    "\"\\ud800\"",
    "{\"a\": {}}",
    "[\"x\"]",
    "3.25",
    "[{\"current_key\": \"k\"}]",
    "\"\\u0000\"",
    "{\"package_name\": 1}",
};

// Each entry opens one or two levels. The nesting mutation closes them by looking at bracket
// characters alone, so an entry must not hold a bracket inside a quoted name.
constexpr const char* kOpeners[] = {
    "[",         "{\"a\": ",       "[{\"a\": ",
    "{\"a\": [", "{\"client\": [", "{\"client_info\": "};
// Covers stray and missing continuation bytes, overlong forms, an encoded surrogate and a code
// point above U+10FFFF, among others.
constexpr const char* kInvalidUtf8[] = {
    "\xff",     "\xfe\xff",     "\xc3\x28",         "\xed\xa0\x80",
    "\xc0\xaf", "\xe0\x80\xaf", "\xf4\x90\x80\x80", "\xf8\x88\x80\x80\x80",
    "\x80",     "\xe2\x82",     "\xef\xbb\xbf",
};

// Bare names, unlike those in kTokens: the generators add the quotes. They serve as member names
// and as string contents alike.
constexpr const char* kSchemaKeys[] = {
    "project_info",
    "client",
    "configuration_version",
    "project_number",
    "firebase_url",
    "project_id",
    "storage_bucket",
    "client_info",
    "oauth_client",
    "api_key",
    "services",
    "mobilesdk_app_id",
    "android_client_info",
    "package_name",
    "client_id",
    "client_type",
    "android_info",
    "certificate_hash",
    "current_key",
    "analytics_service",
    "appinvite_service",
    "ads_service",
    "status",
    "analytics_property",
    "tracking_id",
    "unknown",
    "other_platform_oauth_client",
};

// A random JSON-like value built from the schema's member names, mostly well
// formed, so that many inputs get past the parser into verification and the
// accessors.
void AppendStructured(Random& random, int depth, std::string* out) {
  // Kinds 0 to 2 can recurse, 3 to 6 cannot. Past depth 12 only 3 to 6 are drawn, which ends the
  // recursion: a start at depth 1 reaches depth 13 at most.
  const size_t kind = depth > 12 ? 3 + random.Below(4) : random.Below(7);
  switch (kind) {
    case 0:
    case 1: {
      out->push_back('{');
      // May be zero, which gives an empty object.
      const size_t members = random.Below(5);
      for (size_t i = 0; i < members; ++i) {
        if (i > 0) out->push_back(',');
        out->push_back('"');
        // Drawn afresh for each member, so one object can hold the same name twice.
        out->append(random.Pick(kSchemaKeys));
        out->append("\": ");
        AppendStructured(random, depth + 1, out);
      }
      out->push_back('}');
      break;
    }
    case 2: {
      out->push_back('[');
      const size_t items = random.Below(4);
      for (size_t i = 0; i < items; ++i) {
        if (i > 0) out->push_back(',');
        AppendStructured(random, depth + 1, out);
      }
      out->push_back(']');
      break;
    }
    case 3:
    case 4:
      out->push_back('"');
      out->append(random.Pick(kSchemaKeys));
      // Adds the six-character JSON escape, not a raw NUL byte, so the text itself goes on while
      // the string it describes has a NUL in its middle.
      if (random.OneIn(8)) out->append("\\u0000x");
      out->push_back('"');
      break;
    case 5:
      // The random shift spreads the magnitudes: a shift of 0 keeps all 64 bits, a shift of 63
      // leaves just 0 or -1.
      out->append(std::to_string(static_cast<std::int64_t>(random.Next()) >>
                                 random.Below(64)));
      break;
    default:
      out->append(random.Pick(kValues));
      break;
  }
}

// A string value, now and then of another type.
void AppendLeaf(Random& random, std::string* out) {
  if (random.OneIn(12)) {
    out->append(random.Pick(kValues));
    return;
  }
  out->push_back('"');
  out->append(random.Pick(kSchemaKeys));
  if (random.OneIn(10)) out->append("\\u0000tail");
  out->push_back('"');
}

// A configuration shaped like the real ones, with members left out at random,
// so that the reader's choices between clients and keys are exercised.
std::string GeneratePlausible(Random& random) {
  std::string out = "{";
  // Leaving the object out about once in six leads to the kNoProject outcome that the test
  // requires to occur.
  if (!random.OneIn(6)) {
    out.append("\"project_info\": {");
    const char* const names[] = {"project_number", "firebase_url", "project_id",
                                 "storage_bucket"};
    bool first = true;
    for (const char* name : names) {
      if (random.OneIn(4)) continue;
      // The comma goes before a member rather than after it, because any of the names that follow
      // may be skipped.
      if (!first) out.push_back(',');
      first = false;
      out.append("\"").append(name).append("\": ");
      AppendLeaf(random, &out);
    }
    // The comma is right in every case, since the client array is written next without condition.
    out.append("},");
  }
  out.append("\"client\": [");
  // Counts down so that c > 1 means another client follows. With two clients, the comma comes
  // after the first (c is 2) and not after the second (c is 1). A draw of zero gives an empty
  // array.
  for (size_t c = random.Below(4); c > 0; --c) {
    out.append("{\"client_info\": {");
    if (!random.OneIn(4)) {
      out.append("\"mobilesdk_app_id\": ");
      AppendLeaf(random, &out);
      out.push_back(',');
    }
    out.append("\"android_client_info\": {");
    // About a third of the clients get no package name. When no client in a configuration has one,
    // the read must end in kNoClient.
    if (!random.OneIn(3)) {
      out.append("\"package_name\": ");
      AppendLeaf(random, &out);
    }
    out.append("}}, \"api_key\": [");
    for (size_t k = random.Below(3); k > 0; --k) {
      out.append(random.OneIn(3) ? "{}" : "{\"current_key\": ");
      // The last character tells which text was drawn: a closing brace means the entry is
      // complete, while the other text ends in a space and still needs its value and brace.
      if (out.back() != '}') {
        AppendLeaf(random, &out);
        out.push_back('}');
      }
      if (k > 1) out.push_back(',');
    }
    out.append(
        "], \"services\": {\"analytics_service\": "
        "{\"analytics_property\": {\"tracking_id\": ");
    AppendLeaf(random, &out);
    // Closes analytics_property, analytics_service, services and the client itself.
    out.append("}}}}");
    if (c > 1) out.push_back(',');
  }
  out.append("]}");
  return out;
}

std::string GenerateStructured(Random& random) {
  if (random.OneIn(2)) return GeneratePlausible(random);
  std::string out = "{";
  const size_t members = 1 + random.Below(3);
  for (size_t i = 0; i < members; ++i) {
    if (i > 0) out.push_back(',');
    // The second draw is made only if the first fails, so each name comes up about a third of the
    // time: 1/3, then 2/3 times 1/2, then the rest. A name may repeat within one text.
    out.append(random.OneIn(3)   ? "\"client\": "
               : random.OneIn(2) ? "\"project_info\": "
                                 : "\"x\": ");
    AppendStructured(random, 1, &out);
  }
  out.push_back('}');
  return out;
}

// Position of a random occurrence of `c` in `text`, or a random position.
size_t RandomPositionOf(Random& random, const std::string& text, char c) {
  // For an empty text the result equals the size, so callers must check or clamp it before using
  // it as an index.
  if (text.empty()) return 0;
  const size_t start = random.Below(text.size());
  // Searches from the random start, then from the beginning, so an occurrence is found if there is
  // one. In "a:b:c", a start of 2 finds the colon at 3, and a start of 4 wraps round to the one at
  // 1.
  size_t at = text.find(c, start);
  if (at == std::string::npos) at = text.find(c);
  return at == std::string::npos ? start : at;
}

// Applies one of fifteen changes, drawn evenly, to the text in place. Insertions draw from size +
// 1 positions, so they can also append; changes to existing bytes draw from size positions and
// therefore need a text that is not empty.
void Mutate(Random& random, const std::vector<std::string>& seeds,
            std::string* text) {
  const size_t size = text->size();
  switch (random.Below(15)) {
    case 0:  // Flip bits.
      for (size_t n = 1 + random.Below(8); n > 0 && size > 0; --n) {
        (*text)[random.Below(size)] ^= static_cast<char>(1u << random.Below(8));
      }
      break;
    case 1:  // Overwrite bytes with structural or UTF-8 edge bytes.
      for (size_t n = 1 + random.Below(4); n > 0 && size > 0; --n) {
        (*text)[random.Below(size)] =
            static_cast<char>(random.Pick(kInterestingBytes));
      }
      break;
    case 2:  // Truncate.
      text->resize(random.Below(size + 1));
      break;
    case 3: {  // Erase a range.
      if (size == 0) break;
      const size_t at = random.Below(size);
      // Since at is below size, the range offered to Below is at least 1, and the erased part, at
      // most 256 bytes, cannot run past the end.
      text->erase(at, 1 + random.Below(std::min<size_t>(size - at, 256)));
      break;
    }
    case 4: {  // Insert random bytes.
      std::string bytes(1 + random.Below(32), '\0');
      for (char& c : bytes) c = static_cast<char>(random.Next());
      text->insert(random.Below(size + 1), bytes);
      break;
    }
    case 5: {  // Splice with another seed.
      const std::string& other = seeds[random.Below(seeds.size())];
      // Joins a head of this text to a tail of a seed. Either part may be empty, and the seed may
      // be the one this text came from.
      text->resize(random.Below(size + 1));
      text->append(other, random.Below(other.size() + 1), std::string::npos);
      break;
    }
    case 6: {  // Repeat a range.
      if (size == 0) break;
      const size_t at = random.Below(size);
      const std::string range =
          text->substr(at, 1 + random.Below(std::min<size_t>(size - at, 512)));
      // The rare 200 copies make a sudden large text: a range of 512 bytes grows into 102400.
      const size_t copies = random.OneIn(50) ? 200 : 1 + random.Below(4);
      std::string repeated;
      repeated.reserve(range.size() * copies);
      for (size_t i = 0; i < copies; ++i) repeated += range;
      text->insert(random.Below(size + 1), repeated);
      break;
    }
    case 7: {  // Deep nesting, closed or not.
      // Crowded around 64, then far beyond it. Openers with two brackets double the levels, so 32
      // copies of one already nest 64 deep.
      static constexpr int kDepths[] = {8,  32, 60,  62,   63,   64,
                                        65, 66, 100, 1000, 30000};
      const int depth = random.Pick(kDepths);
      const std::string opener = random.Pick(kOpeners);
      std::string nest;
      nest.reserve(opener.size() * depth + depth * 2);
      for (int i = 0; i < depth; ++i) nest += opener;
      if (random.OneIn(2)) {
        nest += "1";
        for (int i = 0; i < depth; ++i) {
          // Walks the opener backwards so that brackets close in reverse order: an opener with a
          // brace and then a square bracket yields "]}" for each copy.
          for (size_t k = opener.size(); k-- > 0;) {
            if (opener[k] == '[') nest += ']';
            if (opener[k] == '{') nest += '}';
          }
        }
      }
      const size_t colon = RandomPositionOf(random, *text, ':');
      // In an empty text colon is 0, and inserting at 1 would throw; the clamp brings it back to
      // 0.
      text->insert(std::min(colon + 1, text->size()), nest);
      break;
    }
    case 8: {  // A value of another type.
      const size_t colon = RandomPositionOf(random, *text, ':');
      if (colon >= size) break;
      // Takes the next comma or closing bracket as the value's end, whatever strings or nesting
      // lie between. In "a": [1,2] only the part up to the 1 is replaced, which leaves a stray 2].
      size_t end = text->find_first_of(",}]", colon + 1);
      if (end == std::string::npos) end = size;
      text->replace(colon + 1, end - colon - 1, random.Pick(kValues));
      break;
    }
    case 9:  // A schema name, escape or directive.
      text->insert(random.Below(size + 1), random.Pick(kTokens));
      break;
    case 10: {  // Invalid UTF-8 inside a string.
      // The quote found may be a closing one, or any position in a text without quotes, so the
      // bytes do not always land inside a string.
      const size_t quote = RandomPositionOf(random, *text, '"');
      text->insert(std::min(quote + 1, size), random.Pick(kInvalidUtf8));
      break;
    }
    case 11: {  // A huge string value (rare: it is slow by nature).
      // All but about one in forty of these draws insert a token instead, which keeps the run time
      // bounded.
      if (!random.OneIn(40)) {
        text->insert(random.Below(size + 1), random.Pick(kTokens));
        break;
      }
      const size_t quote = RandomPositionOf(random, *text, '"');
      // From 1000 to 512999 bytes, so the text can outgrow the file limit; the test cuts it back
      // before reading it.
      const size_t length = 1000 + random.Below(kMaxConfigFileSize);
      std::string filler;
      filler.reserve(length);
      const char* unit = random.OneIn(3)   ? "\\u00e9"
                         : random.OneIn(2) ? "\xc3\xa9"
                                           : "a";
      while (filler.size() < length) filler += unit;
      text->insert(std::min(quote + 1, size), filler);
      break;
    }
    case 12: {  // Swap two halves around a random point.
      if (size < 2) break;
      // A rotation: "abcd" cut at 1 becomes "bcda". A cut at 0 changes nothing.
      const size_t at = random.Below(size);
      *text = text->substr(at) + text->substr(0, at);
      break;
    }
    case 13: {  // New contents for a quoted name or value.
      static constexpr const char* kContents[] = {
          "",
          "x",
          "\\u0000",
          "\\u00e9\\u65e5",
          "\\\"",
          "a b/c",
          "\\n\\t",
          "project_id",
          "package_name",
          "\xc3\xa9",
          "0123456789012345678901234567890123456789"};
      const size_t open = RandomPositionOf(random, *text, '"');
      if (open >= size) break;
      // Escaped quotes count as quotes here. If open is really a closing quote, the text between
      // two strings is replaced instead of a string's contents.
      const size_t close = text->find('"', open + 1);
      if (close == std::string::npos) break;
      text->replace(open + 1, close - open - 1, random.Pick(kContents));
      break;
    }
    default:  // Replace the whole input by a generated one.
      *text = GenerateStructured(random);
      break;
  }
}

bool StartsWith(const std::string& text, const char* prefix) {
  // With a start position of 0, rfind can match only at the beginning and does not search the rest
  // of the text.
  return text.rfind(prefix, 0) == 0;
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  // The length test comes first, because the subtraction would wrap around for a text shorter than
  // the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The values index the test's outcomes array, so a new one needs a larger array there too.
enum Outcome { kRead, kParseFailed, kVerifyFailed, kNoProject, kNoClient };

// Checks the messages of one read against the reader's rules and classifies
// the outcome. Returns a description of the first broken rule, or "".
std::string CheckMessages(bool ok, const std::vector<std::string>& lines,
                          Outcome* outcome) {
  // These texts repeat the messages of ReadJsonConfig word for word, behind the level prefix of a
  // captured line. A change to a message there needs the same change here.
  static const std::string kParseStart =
      "ERROR: Failed to parse Firebase config: ";
  static const std::string kParseEnd =
      ". Check the config string passed to App::CreateFromJsonConfig()";
  static const std::string kIntegrity =
      "ERROR: Failed to parse Firebase config: integrity check failed. Check "
      "the config string passed to App::CreateFromJsonConfig()";
  static const std::string kNoProjectLine =
      "ERROR: 'project_info' not found in Firebase config.";
  static const std::string kNoClientLine =
      "ERROR: 'client' data (oauth client ID, API key etc.) not found in "
      "Firebase config.";
  // In the order of the checked array in ReadJsonConfig, which the matching below depends on.
  static const char* const kWarnings[] = {
      "WARNING: Database URL not set in the Firebase config.",
      "WARNING: Storage bucket not set in the Firebase config.",
      "WARNING: Project ID not set in the Firebase config.",
      "WARNING: API key not set in the Firebase config.",
      "WARNING: App ID not set in the Firebase config.",
  };
  // A cut message fills the formatter's whole capacity.
  const size_t cut_length =
      std::string("ERROR: ").size() + kLogMessageMaxLength;

  *outcome = kRead;
  // The integrity message begins with the same words as a parse failure, so it is excluded here
  // and gets its own branch.
  if (!lines.empty() && StartsWith(lines[0], kParseStart.c_str()) &&
      lines[0] != kIntegrity) {
    if (lines.size() != 1) return "parse failure with more lines";
    if (!EndsWith(lines[0], kParseEnd) && lines[0].size() != cut_length) {
      return "parse failure line malformed: " + lines[0];
    }
    *outcome = kParseFailed;
    return ok ? "parse failure reported as success" : "";
  }
  if (!lines.empty() && lines[0] == kIntegrity) {
    *outcome = kVerifyFailed;
    if (lines.size() != 1) return "integrity failure with more lines";
    return ok ? "integrity failure reported as success" : "";
  }
  // At most one of the two lines can appear, and it comes first, because ReadJsonConfig logs it
  // before the warnings.
  size_t next = 0;
  if (next < lines.size() && lines[next] == kNoProjectLine) {
    *outcome = kNoProject;
    ++next;
  } else if (next < lines.size() && lines[next] == kNoClientLine) {
    *outcome = kNoClient;
    ++next;
  }
  // The warnings follow in their fixed order, each at most once.
  size_t warning = 0;
  for (; next < lines.size(); ++next) {
    while (warning < 5 && lines[next] != kWarnings[warning]) ++warning;
    // The index only moves forward, so a repeated or misplaced warning ends up here as well. After
    // the API key warning the index is 4; a Project ID warning, at 2, is then no longer found and
    // the index runs to 5.
    if (warning == 5) return "unexpected line: " + lines[next];
    ++warning;
  }
  // Success goes only with a read that logged neither of the two leading errors. Warnings alone do
  // not make it a failure.
  if (ok != (*outcome == kRead)) return "result does not match the messages";
  return "";
}

// Names all nine fields by hand, so a field added to AppOptions goes uncompared until it is added
// here.
bool SameOptions(const AppOptions& a, const AppOptions& b) {
  return a.package_name == b.package_name && a.api_key == b.api_key &&
         a.app_id == b.app_id && a.client_id == b.client_id &&
         a.database_url == b.database_url && a.tracking_id == b.tracking_id &&
         a.messaging_sender_id == b.messaging_sender_id &&
         a.storage_bucket == b.storage_bucket && a.project_id == b.project_id;
}

// Runs each mutated text through ReadJsonConfig, checks the logged lines against the result and
// lets texts that parsed feed later rounds. A broken rule ends the loop; the summary and the
// outcome counts still follow.
TEST(ReadJsonConfigFuzzTest, SurvivesMutatedConfigurations) {
  const std::string dir = GoogleServicesTestdataDir();
  std::vector<ExpectedRead> expected;
  std::string error;
  ASSERT_TRUE(LoadExpectedReads(dir + "expected.json", &expected, &error))
      << error << "\nThe shared test data folder is expected at " << dir
      << " (shared/testdata beside the repository).";
  std::vector<std::string> seeds;
  for (const ExpectedRead& read : expected) {
    std::string text;
    ASSERT_TRUE(ReadWholeFile(dir + read.file_name, &text))
        << "missing " << dir + read.file_name;
    seeds.push_back(std::move(text));
  }
  // The number of seeds also bounds the random draws, so another sample file would change the
  // whole stream of inputs.
  ASSERT_EQ(seeds.size(), 20u);

  // Set up after the sample files are read and before fuzz.json is first written by its relative
  // name.
  TempWorkingDirectory working_directory;
  ScopedLogCapture log;
  Random random(kSeed);
  // Inputs that got past the parser are mutated further, so that mutations
  // stack up on texts that still reach the accessors.
  std::vector<std::string> pool = seeds;
  constexpr size_t kPoolLimit = 512;
  // Huge texts are made afresh by their own mutation rather than recycled.
  constexpr size_t kPoolTextLimit = 16 * 1024;
  size_t outcomes[5] = {};
  size_t bytes = 0;
  size_t largest = 0;
  int file_reads = 0;

  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kInputCount; ++i) {
    std::string text = random.OneIn(2) ? seeds[random.Below(seeds.size())]
                                       : pool[random.Below(pool.size())];
    // About one input in four gets two to four mutations, the others a single one.
    const size_t mutations = random.OneIn(4) ? 2 + random.Below(3) : 1;
    for (size_t n = 0; n < mutations; ++n) Mutate(random, seeds, &text);
    // Keeps every input within the size ReadConfigFile accepts; otherwise the comparison through a
    // file could differ on length alone.
    if (text.size() > kMaxConfigFileSize) text.resize(kMaxConfigFileSize);
    bytes += text.size();
    largest = std::max(largest, text.size());

    // The rules apply to the lines of one read, so those of the round before have to go first.
    log.Clear();
    AppOptions options;
    // Reads up to the first NUL, which may come well before text.size(). ReadConfigFile hands over
    // its buffer the same way, so both reads see the same text.
    const bool ok = ReadJsonConfig(text.c_str(), &options);
    const std::vector<std::string> lines = log.lines();
    // Left unset here, because CheckMessages assigns it before any of its returns.
    Outcome outcome;
    const std::string broken = CheckMessages(ok, lines, &outcome);
    ++outcomes[outcome];
    if (!broken.empty()) {
      ADD_FAILURE() << "input " << i << ": " << broken
                    << "\ninput: " << text.substr(0, 2000);
      break;
    }
    if (outcome != kParseFailed && text.size() <= kPoolTextLimit) {
      if (pool.size() < kPoolLimit) {
        pool.push_back(text);
      } else {
        // Replaces an entry behind the seeds, which stay in the pool for good: with 20 seeds, the
        // index lies between 20 and 511.
        pool[seeds.size() + random.Below(kPoolLimit - seeds.size())] = text;
      }
    }

    // Round 0 counts too, so a full run of 100000 inputs makes 1031 file reads.
    if (i % kFileEvery == 0) {
      // The same bytes through a file give the same result and record.
      ++file_reads;
      ASSERT_TRUE(WriteWholeFile("fuzz.json", text));
      AppOptions from_file;
      // This read logs as well, but the lines of the first one are already copied and checked, and
      // the next round clears the log.
      const bool file_ok = ReadConfigFile("fuzz.json", &from_file);
      EXPECT_EQ(file_ok, ok) << "input " << i;
      EXPECT_TRUE(SameOptions(from_file, options)) << "input " << i;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
          .count();
  std::printf(
      "fuzz: %d inputs (%d also through files) in %.1f s, %.1f MB in total, "
      "largest %zu bytes; read %zu, parse failed %zu, verification failed "
      "%zu, no project_info %zu, no client %zu\n",
      kInputCount, file_reads, seconds, bytes / 1e6, largest, outcomes[kRead],
      outcomes[kParseFailed], outcomes[kVerifyFailed], outcomes[kNoProject],
      outcomes[kNoClient]);
  RecordProperty("inputs", kInputCount);
  RecordProperty("seconds", std::to_string(seconds));

  // Every outcome the inputs can reach occurred. Verification cannot fail
  // here: the parser builds each buffer itself, the schema nests tables six
  // deep at most, and an input of at most kMaxConfigFileSize bytes holds far
  // fewer tables than the verifier allows (google_services_config_test
  // reaches that branch with a larger text).
  EXPECT_GT(outcomes[kRead], 0u);
  EXPECT_GT(outcomes[kParseFailed], 0u);
  EXPECT_GT(outcomes[kNoProject], 0u);
  EXPECT_GT(outcomes[kNoClient], 0u);
  EXPECT_EQ(outcomes[kVerifyFailed], 0u);
}

}  // namespace
}  // namespace firebase
