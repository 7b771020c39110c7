/*
 * Checks the conversion between notation text and message bytes in both directions, comparing
 * whole strings so that a change of one byte or one word of an error shows up. Four small helpers
 * turn text into hex and hex into text, or return the error of a conversion that must fail. Most
 * tests are tables of cases run through those helpers, with the current case put in the failure
 * trace. The nesting test also writes through the serializer directly, and the random test
 * converts values without going through bytes. The two options constants are shared building
 * blocks, so a change to one of them must be matched in the other.
 */
#include "stand_in/common/value_notation.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "base/hex.h"
#include "core_plugin/messages.h"
#include "engine_client/byte_streams.h"
#include "gtest/gtest.h"
#include "stand_in/common/json.h"
#include "testing/random.h"
#include "testing/stderr_capture.h"

namespace stand_in {
namespace {

using flutter::EncodableValue;

// An options message with its first four elements set and the other ten null. The text must stay
// canonical, because tests compare decoded output with it and also splice it into larger
// notations.
constexpr char kOptionsKasp[] =
    R"({"options":["k","a","s","p",null,null,null,null,null,null,null,null,null,null]})";
// The exact bytes of kOptionsKasp: 81 is code 129, 0c a list, 0e its 14 elements, then four
// one-letter strings such as 07 01 6b for "k", then ten 00 bytes for the nulls. No element needs
// alignment, so these bytes can be placed at any offset inside a larger message.
constexpr char kOptionsKaspHex[] =
    "810c0e07016b07016107017307017000000000000000000000";

// Returns the message bytes as hex. A failed conversion is reported with its error text but does
// not stop the test, so the caller's comparison still runs and the rest of its table is still
// tried.
std::string Encode(const std::string& notation) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(EncodeNotation(notation, &bytes, &error)) << error;
  return base::ToHex(bytes);
}

// The inverse of Encode. The hex is parsed under its own expectation, so a typing slip in a test
// table is reported separately from a message that cannot be decoded.
std::string Decode(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(base::ParseHex(hex, &bytes, &error)) << error;
  std::string notation;
  EXPECT_TRUE(DecodeToNotation(bytes.data(), bytes.size(), &notation, &error))
      << error;
  return notation;
}

// For notations that must be refused. If one is accepted, the expectation here fails first, and
// the caller's comparison with the wanted error text then runs on whatever the error string holds.
std::string EncodeError(const std::string& notation) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_FALSE(EncodeNotation(notation, &bytes, &error));
  return error;
}

// The hex itself must be well formed; only the decoding step may fail. That keeps a malformed
// table entry from passing as an undecodable message.
std::string DecodeError(const std::string& hex) {
  std::vector<uint8_t> bytes;
  std::string error;
  EXPECT_TRUE(base::ParseHex(hex, &bytes, &error)) << error;
  std::string notation;
  EXPECT_FALSE(DecodeToNotation(bytes.data(), bytes.size(), &notation, &error));
  return error;
}

// Canonical notation and the exact bytes it stands for.
struct RoundTrip {
  // Has to be in canonical form, since the decoded text is compared with it character by
  // character. An entry such as {"f64":1.50} would encode correctly but come back as 1.5, so it
  // belongs in CanonicalisesInput.
  std::string notation;
  // Lower-case digits without separators, since it is compared as text with the output of
  // base::ToHex.
  std::string hex;
};

// The table is built on the first call and deliberately never freed, so no destructor runs at
// exit. Numbers of eight bytes are aligned to offsets from the message start: a lone double has
// code 06 at offset 0 and seven zero bytes before its value, but inside a one-element list the
// code is at offset 2 and only five follow. Four-byte list elements align to four in the same way,
// hence the two zero bytes after 0902. A new case must count its padding from the start of the
// whole message.
const std::vector<RoundTrip>& RoundTrips() {
  static const auto* const kCases = new std::vector<RoundTrip>{
      {"null", "00"},
      {"true", "01"},
      {"false", "02"},
      {R"({"i32":5})", "0305000000"},
      {R"({"i32":-2147483648})", "0300000080"},
      {R"({"i32":2147483647})", "03ffffff7f"},
      {R"({"i64":"5"})", "040500000000000000"},
      {R"({"i64":"-9223372036854775808"})", "040000000000000080"},
      {R"({"f64":1.5})", "0600000000000000000000000000f83f"},
      {R"({"f64":0.1})",
       "0600000000000000"
       "9a9999999999b93f"},
      {R"({"f64":-0})",
       "0600000000000000"
       "0000000000000080"},
      {R"({"f64":5e-324})",
       "0600000000000000"
       "0100000000000000"},
      {R"({"f64":"nan"})",
       "0600000000000000"
       "000000000000f87f"},
      {R"({"f64":"inf"})",
       "0600000000000000"
       "000000000000f07f"},
      {R"({"f64":"-inf"})",
       "0600000000000000"
       "000000000000f0ff"},
      {R"("")", "0700"},
      {"\"h\xC3\xA9llo\"", "070668c3a96c6c6f"},
      {R"("a\"\\\n\u0000")", "070561225c0a00"},
      {R"({"strhex":"ff00"})", "0702ff00"},
      {R"({"strhex":"c0af"})", "0702c0af"},
      {R"({"u8":""})", "0800"},
      {R"({"u8":"00ff10"})", "080300ff10"},
      {R"({"i32s":[1,-1]})",
       "09020000"
       "01000000"
       "ffffffff"},
      {R"({"i64s":["1","-2"]})",
       "0a02000000000000"
       "0100000000000000"
       "feffffffffffffff"},
      {R"({"f64s":[1.5,"nan","-inf"]})",
       "0b03000000000000"
       "000000000000f83f"
       "000000000000f87f"
       "000000000000f0ff"},
      {R"({"f32s":[0.1,"inf",-2.5]})",
       "0e030000"
       "cdcccc3d"
       "0000807f"
       "000020c0"},
      // Read through a double first, this float would round to its
      // neighbour (the double lands on the midpoint between the two).
      {R"({"f32s":[7.038531e-26]})",
       "0e010000"
       "fd43ae15"},
      {"[]", "0c00"},
      {R"({"map":[]})", "0d00"},
      {R"([{"f64":1.5}])",
       "0c0106"
       "0000000000"
       "000000000000f83f"},
      {R"({"map":[["a",{"i32":1}],["b",null]]})",
       "0d02"
       "070161"
       "0301000000"
       "070162"
       "00"},
      {R"({"map":[[{"i32":7},"x"],["s",[]]]})",
       "0d02"
       "0307000000"
       "070178"
       "070173"
       "0c00"},
      {kOptionsKasp, kOptionsKaspHex},
      {R"({"options":["k","a","s","p",null,"",null,null,"t",null,null,null,null,"z"]})",
       "810c0e07016b070161070173070170"
       "00"
       "0700"
       "0000"
       "070174"
       "00000000"
       "07017a"},
      {std::string(R"({"response":["x",)") + kOptionsKasp +
           R"(,null,{"map":[]}]})",
       std::string("820c04070178") + kOptionsKaspHex + "000d00"},
      {std::string(R"({"response":["x",)") + kOptionsKasp +
           R"(,true,{"map":[[{"i32":1},{"strhex":"ff"}]]}]})",
       std::string("820c04070178") + kOptionsKaspHex +
           "01"
           "0d01"
           "0301000000"
           "0701ff"},
      {std::string("[") + kOptionsKasp + ",{\"i32\":1}]",
       std::string("0c02") + kOptionsKaspHex + "0301000000"},
  };
  return *kCases;
}

TEST(ValueNotationTest, EncodesAndDecodesEveryForm) {
  for (const RoundTrip& c : RoundTrips()) {
    SCOPED_TRACE(c.notation);
    EXPECT_EQ(Encode(c.notation), c.hex);
    // Decodes the bytes from the table, not the output of Encode, so a mistake made alike in both
    // directions cannot cancel itself out.
    EXPECT_EQ(Decode(c.hex), c.notation);
  }
}

// Empty typed lists: whether the writer pads them is the codec's business;
// they come back whole either way.
TEST(ValueNotationTest, EmptyTypedListsRoundTrip) {
  // The last case puts two empty lists in front of another element. If writer and reader disagreed
  // about padding, the reader would take the next code from the wrong byte, and true would not
  // come back; an empty list alone at the end of a message could hide that.
  const char* const kCases[] = {
      R"({"i32s":[]})",
      R"({"i64s":[]})",
      R"({"f64s":[]})",
      R"({"f32s":[]})",
      R"([{"i32s":[]},{"f64s":[]},true])",
  };
  for (const char* notation : kCases) {
    SCOPED_TRACE(notation);
    // Only the round trip is compared, not the bytes, which leaves the padding free to change as
    // long as both sides agree.
    EXPECT_EQ(Decode(Encode(notation)), notation);
  }
}

TEST(ValueNotationTest, WritesSizesInOneThreeOrFiveBytes) {
  struct Case {
    size_t size;
    // The string code 07 followed by the encoded size, in hex.
    std::string prefix;
  };
  // Each pair straddles a change of form. 253 is the largest size held in the single byte fd; from
  // 254 on, fe announces two bytes, low byte first, so 254 is fe fe00; 65536 no longer fits in
  // two, so ff announces four, giving ff 00000100.
  const Case kCases[] = {
      {253, "07fd"},
      {254, "07fefe00"},
      {65535, "07feffff"},
      {65536, "07ff00000100"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    const std::string notation = "\"" + std::string(c.size, 'a') + "\"";
    const std::string hex = Encode(notation);
    EXPECT_EQ(hex.substr(0, c.prefix.size()), c.prefix);
    // Hex has two digits per byte and the text is plain ASCII, so 254 letters take 508 digits
    // after an 8-digit prefix, 516 in total. This catches padding or a lost tail that the prefix
    // check would miss.
    EXPECT_EQ(hex.size(), c.prefix.size() + 2 * c.size);
    EXPECT_EQ(Decode(hex), notation);
  }
}

TEST(ValueNotationTest, CanonicalisesInput) {
  struct Case {
    std::string input;
    std::string canonical;
  };
  // The float limits sit next to rounding midpoints. The one above the largest float is about
  // 3.40282357e38, so 3.40282356e38 still rounds down to 3.4028235e+38. Half the smallest float is
  // about 7.006e-46, so 7.1e-46 rounds up to it and is written 1e-45. The matching inputs just
  // beyond both midpoints are in RejectsWhatIsNoValue.
  const Case kCases[] = {
      {R"({"map":[["b",null],["a",{"i32":1}]]})",
       R"({"map":[["a",{"i32":1}],["b",null]]})"},
      // Keys order by alternative first: int32 before string.
      {R"({"map":[["s",null],[{"i32":1},null],[{"i32":0},null]]})",
       R"({"map":[[{"i32":0},null],[{"i32":1},null],["s",null]]})"},
      {R"({"strhex":"6869"})", R"("hi")"},
      {R"({"u8":"ABCD"})", R"({"u8":"abcd"})"},
      {R"({"f64":1.50})", R"({"f64":1.5})"},
      {R"({"f64":15E-1})", R"({"f64":1.5})"},
      {R"({"f64":100})", R"({"f64":100})"},
      {R"({"f64":1e21})", R"({"f64":1e+21})"},
      {R"({"f32s":[0.100000001]})", R"({"f32s":[0.1]})"},
      // The largest float and the values that round to it; the smallest.
      {R"({"f32s":[3.40282356e38,-3.4028235e38]})",
       R"({"f32s":[3.4028235e+38,-3.4028235e+38]})"},
      {R"({"f32s":[-0,7.1e-46,1e-45]})", R"({"f32s":[-0,1e-45,1e-45]})"},
      {R"({"i32":-0})", R"({"i32":0})"},
      {R"({"i64":"-007"})", R"({"i64":"-7"})"},
      {" [ \"\\u00e9\" , true ] ", "[\"\xC3\xA9\",true]"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    // The input passes through bytes, so spellings that differ only in the text vanish there:
    // {"strhex":"6869"} and "hi" give the same message, and the writer then picks the plain string
    // because those bytes are UTF-8.
    EXPECT_EQ(Decode(Encode(c.input)), c.canonical);
  }
}

// Pins the whole error line, including the pointer to the faulty part. A fault in the outermost
// value has an empty pointer, and the "(at ...)" ending is then left out, as for a bare 5.
TEST(ValueNotationTest, RejectsWhatIsNoValue) {
  // Still has 14 elements, so the element count passes and the refusal must come from the null at
  // index 2, where a string is required.
  const std::string kOptionsNull2 =
      R"({"options":["k","a",null,"p",null,null,null,null,null,null,null,null,null,null]})";
  // Index 9 may be null, unlike index 2, but an int32 there is refused. The same text is used
  // inside a response to check that the pointer grows to /response/1/options/9.
  const std::string kOptionsInt9 =
      R"({"options":["k","a","s","p",null,null,null,null,null,{"i32":1},null,null,null,null]})";
  struct Case {
    std::string notation;
    std::string error;
  };
  // Pointers name the place a writer would edit: a duplicate key is reported at its second entry,
  // /map/1, while a NaN deep inside a list used as a key is reported at the key itself, /map/0/0.
  // For floats, 7e-46 would round to zero and -3.4028236e38 past the largest float, so both are
  // out of range. The last two cases fail while the JSON is parsed, before any value is converted,
  // which is why their errors begin with "JSON:" and carry no pointer.
  const Case kCases[] = {
      {"5",
       R"(value notation: a bare number 5 names no value kind; write {"i32":n}, {"i64":"n"} or {"f64":n})"},
      {"{}",
       "value notation: a notation object must have exactly one "
       "member, not 0"},
      {R"({"i32":1,"i64":"1"})",
       "value notation: a notation object must have exactly one member, "
       "not 2"},
      {R"({"x":1})", R"(value notation: unknown notation object "x")"},
      {R"({"i32":2147483648})",
       "value notation: expected an integer from -2147483648 to 2147483647, "
       "got 2147483648 (at /i32)"},
      {R"({"i32":-2147483649})",
       "value notation: expected an integer from -2147483648 to 2147483647, "
       "got -2147483649 (at /i32)"},
      {R"({"i32":1.0})",
       "value notation: expected an integer from -2147483648 to 2147483647, "
       "got 1.0 (at /i32)"},
      {R"({"i32":"1"})",
       "value notation: expected an integer from -2147483648 to 2147483647, "
       R"(got "1" (at /i32))"},
      {R"({"i64":"9223372036854775808"})",
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got "9223372036854775808" (at /i64))"},
      {R"({"i64":5})",
       "value notation: expected decimal text of a 64-bit integer in a "
       "string, got 5 (at /i64)"},
      {R"({"i64":"+5"})",
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got "+5" (at /i64))"},
      {R"({"i64":" 5"})",
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got " 5" (at /i64))"},
      {R"({"i64":""})",
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got "" (at /i64))"},
      {R"({"i64s":["1","2x"]})",
       "value notation: expected decimal text of a 64-bit integer in a "
       R"(string, got "2x" (at /i64s/1))"},
      {R"({"f64":"NaN"})",
       R"(value notation: expected a number, "nan", "inf" or "-inf", got "NaN" (at /f64))"},
      {R"({"f64":null})",
       R"(value notation: expected a number, "nan", "inf" or "-inf", got null (at /f64))"},
      {R"({"f32s":[1,1e39]})",
       "value notation: 1e39 is out of the range of a float (at /f32s/1)"},
      {R"({"f32s":[-3.4028236e38]})",
       "value notation: -3.4028236e38 is out of the range of a float (at "
       "/f32s/0)"},
      {R"({"f32s":[1e-46]})",
       "value notation: 1e-46 is out of the range of a float (at /f32s/0)"},
      {R"({"f32s":[7e-46]})",
       "value notation: 7e-46 is out of the range of a float (at /f32s/0)"},
      {R"({"f64s":[true]})",
       R"(value notation: expected a number, "nan", "inf" or "-inf", got true (at /f64s/0))"},
      {R"({"u8":"abc"})",
       "value notation: hex text has an odd number of digits (3) (at /u8)"},
      {R"({"u8":"zz"})",
       "value notation: hex text has a character that is not a hex digit "
       "at offset 0 (at /u8)"},
      {R"({"u8":5})",
       "value notation: expected a string of hex digits, got 5 (at /u8)"},
      {R"({"strhex":"0"})",
       "value notation: hex text has an odd number of digits (1) (at "
       "/strhex)"},
      {R"({"i32s":{"i32":1}})",
       R"(value notation: expected an array, got {"i32":1} (at /i32s))"},
      {R"({"i32s":[1,"2"]})",
       "value notation: expected an integer from -2147483648 to 2147483647, "
       R"(got "2" (at /i32s/1))"},
      {R"({"map":[["a",1]]})",
       R"(value notation: a bare number 1 names no value kind; write {"i32":n}, {"i64":"n"} or {"f64":n} (at /map/0/1))"},
      {R"({"map":[["a"]]})",
       R"(value notation: expected a [key, value] pair, got ["a"] (at /map/0))"},
      {R"({"map":{"a":null}})",
       R"(value notation: expected an array, got {"a":null} (at /map))"},
      {R"({"map":[["a",null],["a",true]]})",
       R"(value notation: duplicate map key "a" (at /map/1))"},
      {R"({"map":[[{"f64":"nan"},null]]})",
       "value notation: a map key holding a NaN has no order (at /map/0/0)"},
      {R"({"map":[[[{"f64s":[1,"nan"]}],null]]})",
       "value notation: a map key holding a NaN has no order (at /map/0/0)"},
      {R"({"options":["k","a","s"]})",
       "value notation: expected 14 elements, got 3 (at /options)"},
      {R"({"options":"x"})",
       R"(value notation: expected an array, got "x" (at /options))"},
      {kOptionsNull2, "value notation: expected a string (at /options/2)"},
      {kOptionsInt9,
       "value notation: expected a string or null (at /options/9)"},
      {R"({"response":["x",null,null]})",
       "value notation: expected 4 elements, got 3 (at /response)"},
      {R"({"response":[null,null,null,{"map":[]}]})",
       "value notation: expected a string (at /response/0)"},
      {R"({"response":["x",["k","a","s","p"],null,{"map":[]}]})",
       R"(value notation: expected an {"options":[...]} message (at /response/1))"},
      {std::string(R"({"response":["x",)") + kOptionsKasp +
           R"(,{"i32":1},{"map":[]}]})",
       "value notation: expected true, false or null (at /response/2)"},
      {std::string(R"({"response":["x",)") + kOptionsKasp + R"(,null,[]]})",
       R"(value notation: expected a {"map":[...]} (at /response/3))"},
      {std::string(R"({"response":["x",)") + kOptionsInt9 +
           R"(,null,{"map":[]}]})",
       "value notation: expected a string or null (at /response/1/options/9)"},
      {"[1]",
       R"(value notation: a bare number 1 names no value kind; write {"i32":n}, {"i64":"n"} or {"f64":n} (at /0))"},
      {R"([[{"u8":"g0"}]])",
       "value notation: hex text has a character that is not a hex digit "
       "at offset 0 (at /0/0/u8)"},
      {R"({"i32":1e400})", "JSON: number overflow parsing '1e400'"},
      {R"({"map":[],"map":[]})", R"(JSON: duplicate member name "map")"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.notation);
    EXPECT_EQ(EncodeError(c.notation), c.error);
  }
}

// Puts the inner text inside the given number of one-element lists, so a depth of 2 around true
// gives [[true]]. The inner text is inserted unchanged and must be canonical if the result is to
// be compared after decoding.
std::string NestedLists(int depth, const std::string& inner) {
  std::string text;
  for (int i = 0; i < depth; ++i) text.push_back('[');
  text.append(inner);
  for (int i = 0; i < depth; ++i) text.push_back(']');
  return text;
}

TEST(ValueNotationTest, NestsAsDeepAsTheReaderAllows) {
  // Taken from the serializer so that the cases follow its limit if that changes.
  constexpr int kMax = flutter::StandardCodecSerializer::kMaxNestingDepth;
  const std::string too_deep = "value notation: values nest deeper than the " +
                               std::to_string(kMax) +
                               " levels a message may hold";
  // Lists and maps are one level each, a message two. The deepest accepted
  // notation reads back whole.
  struct Case {
    std::string notation;
    bool accepted;
  };
  // The cases come in pairs, one at the limit and one a level beyond. A plain value such as true
  // adds no level, while an empty map still adds one. A response needs four: two for itself and
  // two for the options inside it, so it fits in kMax - 4 lists but not in kMax - 3.
  const Case kCases[] = {
      {NestedLists(kMax, "true"), true},
      {NestedLists(kMax + 1, "true"), false},
      {NestedLists(kMax - 1, R"({"map":[]})"), true},
      {NestedLists(kMax, R"({"map":[]})"), false},
      {NestedLists(kMax - 2, kOptionsKasp), true},
      {NestedLists(kMax - 1, kOptionsKasp), false},
      {NestedLists(kMax - 4, std::string(R"({"response":["x",)") +
                                 kOptionsKasp + R"(,null,{"map":[]}]})"),
       true},
      {NestedLists(kMax - 3, std::string(R"({"response":["x",)") +
                                 kOptionsKasp + R"(,null,{"map":[]}]})"),
       false},
  };
  for (const Case& c : kCases) {
    // The notation is mostly brackets, so the trace shows 80 characters around its middle, where
    // the inner value is. The subtraction is unsigned and would wrap for a notation shorter than
    // 80 characters, so cases must be at least that long.
    SCOPED_TRACE(c.notation.substr(c.notation.size() / 2 - 40, 80));
    if (c.accepted) {
      EXPECT_EQ(Decode(Encode(c.notation)), c.notation);
    } else {
      // Compares only the start, because the pointer that follows has one step for each level and
      // would be very long.
      EXPECT_EQ(EncodeError(c.notation).substr(0, too_deep.size()), too_deep);
    }
  }

  // One level more than the notation accepts is more than the reader reads,
  // so the serializer itself refuses it: options inside kMax - 1 lists are
  // written as one null in place of the whole value, which decodes as null.
  EncodableValue value = flutter::CustomValue(
      firebase_core_windows::CoreFirebaseOptions("k", "a", "s", "p"));
  // Adds one list per turn. With the message's own two levels the value ends up kMax + 1 deep, one
  // beyond the limit.
  for (int i = 0; i < kMax - 1; ++i) {
    value = EncodableValue(flutter::ValueList{std::move(value)});
  }
  std::vector<uint8_t> bytes;
  // Writes through the serializer directly, since EncodeNotation would refuse a value this deep
  // before the serializer saw it.
  flutter::ByteBufferStreamWriter writer(&bytes);
  // Captures the standard error stream around the one call that is meant to be refused; Finish
  // ends the capture before the checks.
  test::StderrCapture quiet;
  firebase_core_windows::PigeonInternalCodecSerializer::GetInstance()
      .WriteValue(value, &writer);
  quiet.Finish();
  EXPECT_EQ(bytes, std::vector<uint8_t>{0x00});
  std::string notation;
  std::string error;
  EXPECT_TRUE(DecodeToNotation(bytes.data(), bytes.size(), &notation, &error));
  EXPECT_EQ(notation, "null");
}

TEST(ValueNotationTest, DoublesAndFloatsRoundTripBitExactly) {
  // The fixed seed makes each run try the same values, so a failure can be reproduced.
  test::Random random(20240611);
  for (int i = 0; i < 5000; ++i) {
    // Random bit patterns, not random numbers in a range, so that subnormals, huge exponents and
    // both signs turn up. The double uses all 64 bits and the float the upper 32.
    const uint64_t bits = random.Next();
    double d;
    std::memcpy(&d, &bits, sizeof d);
    float f;
    const uint32_t float_bits = static_cast<uint32_t>(bits >> 32);
    std::memcpy(&f, &float_bits, sizeof f);
    // A NaN would come back with other bits, as the notation keeps only "nan". The float shares
    // the double's top bits, so a double whose exponent is all ones makes the float a NaN too;
    // infinite doubles are therefore skipped here and are covered by the RoundTrips table.
    if (std::isnan(d) || std::isnan(f)) continue;
    const EncodableValue value(flutter::ValueList{
        EncodableValue(d), EncodableValue(std::vector<float>{f})});
    std::string notation;
    std::string error;
    // Asserts are used in this loop because the later steps read the results: after a failed
    // conversion, std::get could meet the wrong alternative and throw.
    ASSERT_TRUE(ValueToNotation(value, &notation, &error)) << error;
    Json parsed;
    ASSERT_TRUE(ParseJson(notation, &parsed, &error)) << error;
    EncodableValue back;
    // No number texts are passed, so the float is rounded from the parsed double. A float whose
    // shortest text lands on a midpoint, like 7.038531e-26 in RoundTrips, would come back as its
    // neighbour on this path; keep that in mind before changing the seed or the number of rounds.
    ASSERT_TRUE(NotationToValue(parsed, &back, &error)) << error;
    const auto& list = std::get<flutter::ValueList>(back);
    const double d_back = std::get<double>(list[0]);
    const float f_back = std::get<std::vector<float>>(list[1])[0];
    // Compares bytes because == treats 0 and -0 as equal and would miss a lost sign.
    ASSERT_EQ(std::memcmp(&d, &d_back, sizeof d), 0) << notation;
    ASSERT_EQ(std::memcmp(&f, &f_back, sizeof f), 0) << notation;
  }
}

TEST(ValueNotationTest, ReportsUndecodableMessages) {
  // A complete, valid response, placed below where an options message is expected. It is readable
  // by itself, so only its type is wrong there.
  const std::string response_x =
      std::string("820c04070178") + kOptionsKaspHex + "000d00";
  struct Case {
    std::string hex;
    std::string error;
  };
  // The text after the prefix tells which step failed: a wrong variant alternative, a list index
  // out of range, or a custom value of the wrong type. The short options case differs from
  // kOptionsKaspHex only in its count, 0d for 0e, so the list ends at index 12, reading index 13
  // fails, and the last 00 is left over as a trailing byte.
  const Case kCases[] = {
      // Code 129 whose body is a string, not a list.
      {"8107016b", "undecodable message: bad variant access"},
      // An options list one element short.
      {"810c0d07016b07016107017307017000000000000000000000",
       "undecodable message: invalid vector subscript"},
      // A response whose element 1 is a string, or a list.
      {"820c04070178070179000d00", "undecodable message: bad variant access"},
      {"820c040701780c00000d00", "undecodable message: bad variant access"},
      // A response whose element 1 is a response, not options.
      {"820c04070178" + response_x + "000d00",
       "undecodable message: Bad any_cast"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.hex);
    EXPECT_EQ(DecodeError(c.hex), c.error);
  }
}

TEST(ValueNotationTest, DecodeIgnoresTrailingBytes) {
  // The int32 is complete after five bytes, 03 and 05000000, so the two ff bytes are never looked
  // at.
  EXPECT_EQ(Decode("0305000000ffff"), R"({"i32":5})");
}

TEST(ValueNotationTest, RefusesCustomValuesOfOtherTypes) {
  // A type local to this test, so it cannot be one of the two message types the notation knows.
  struct Unknown {};
  std::string notation;
  std::string error;
  // The custom value sits inside a list, so the failure must also be passed up from an element to
  // the call on the whole value.
  EXPECT_FALSE(ValueToNotation(
      EncodableValue(flutter::ValueList{flutter::CustomValue(Unknown{})}),
      &notation, &error));
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. What follows the prefix is left unchecked, as the name of a local type is not fixed
  // text.
  EXPECT_EQ(error.rfind("value notation: a custom value of type ", 0), 0u)
      << error;
}

}  // namespace
}  // namespace stand_in
