/*
 * Turns the protocol's structs into one-line JSON objects and back. WriteLine passes a struct's
 * member list to a LineWriter. In the other direction LineReader parses the line, finds the
 * alternative whose op matches and passes the same list to a MemberReader. Events add a second
 * choice, by "name", with the kind's members in the same flat object. On failure the caller's
 * struct keeps its old value and the error text tells the first fault.
 */
#include "stand_in/protocol/peer_protocol.h"

#include <cstddef>
#include <limits>
#include <type_traits>
#include <utility>

#include "base/hex.h"
#include "stand_in/common/json.h"

namespace stand_in {
namespace {

// ---- The protocol
// ------------------------------------------------------------
//
// LineFormat<T> names the op (or the event) of struct T and lists its members
// in line order. Members() is written once for both directions: with a
// LineWriter it writes the members of a const struct, with a MemberReader it
// fills a struct from a line. Its conditions see the struct as far as it has
// been read.

template <typename T>
struct LineFormat;

template <>
struct LineFormat<EngineHello> {
  static constexpr char kOp[] = "hello";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    // The order of these calls is the order written. Reading looks members up by key, so a line
    // with its members in another order reads too, and members not listed are ignored.
    f.Member("assets_path", x.assets_path);
    f.Member("icu_data_path", x.icu_data_path);
    f.Member("aot_library_path", x.aot_library_path);
    f.Member("entrypoint", x.entrypoint);
    f.Member("arguments", x.arguments);
  }
};

template <>
struct LineFormat<EngineEvent> {
  static constexpr char kOp[] = "event";
  // "name", then the members of the event of that name.
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    // The list depends on which kind the variant holds, so the writer and the reader each choose
    // it in their own Event().
    f.Event(x);
  }
};

// Event kinds have kName in place of kOp: the op of the line is already "event", and this text
// becomes its "name" member.
template <>
struct LineFormat<RegistrarEvent> {
  static constexpr char kName[] = "registrar";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("plugin", x.plugin);
  }
};

template <>
struct LineFormat<HandlerSetEvent> {
  static constexpr char kName[] = "handler_set";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("channel", x.channel);
  }
};

template <>
struct LineFormat<HandlerClearedEvent> {
  static constexpr char kName[] = "handler_cleared";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("channel", x.channel);
  }
};

template <>
struct LineFormat<ViewCreatedEvent> {
  static constexpr char kName[] = "view_created";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("width", x.width);
    f.Member("height", x.height);
  }
};

// With no members of its own, this kind is written as {"op":"event","name":"first_frame"}.
template <>
struct LineFormat<FirstFrameEvent> {
  static constexpr char kName[] = "first_frame";
  template <typename F, typename T>
  static void Members(F&, T&) {}
};

template <>
struct LineFormat<WindowShownEvent> {
  static constexpr char kName[] = "window_shown";
  template <typename F, typename T>
  static void Members(F&, T&) {}
};

template <>
struct LineFormat<EngineDestroyedEvent> {
  static constexpr char kName[] = "engine_destroyed";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("registrars_destroyed", x.registrars_destroyed);
    f.Member("destruction_handlers", x.destruction_handlers);
  }
};

template <>
struct LineFormat<EngineResponse> {
  static constexpr char kOp[] = "response";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    // The flag must come before the condition below, which on reading sees only what has been
    // filled so far. An unhandled response is {"op":"response","id":3,"unhandled":true}; any other
    // must have "bytes", as hex text or null.
    f.Flag("unhandled", x.unhandled);
    if (!x.unhandled) f.Member("bytes", x.bytes);
  }
};

template <>
struct LineFormat<EngineMessage> {
  static constexpr char kOp[] = "message";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    f.Member("channel", x.channel);
    f.Member("bytes", x.bytes);
    f.Member("expects_reply", x.expects_reply);
  }
};

template <>
struct LineFormat<EngineInfo> {
  static constexpr char kOp[] = "info";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    // The struct nests these in `state`, but the line is flat: they stand beside "id".
    f.Member("title", x.state.title);
    f.Member("class_name", x.state.class_name);
    f.Member("window_rect", x.state.window_rect);
    f.Member("client_size", x.state.client_size);
    f.Member("visible", x.state.visible);
    f.Member("dpi", x.state.dpi);
    f.Member("registrars", x.state.registrars);
    f.Member("channels", x.state.channels);
    f.Member("font_reloads", x.state.font_reloads);
    f.Member("frames", x.state.frames);
    f.Member("textures", x.state.textures);
  }
};

template <>
struct LineFormat<EngineWindowMessage> {
  static constexpr char kOp[] = "window_message";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    f.Member("result", x.result);
    f.Member("consumed", x.consumed);
  }
};

template <>
struct LineFormat<EngineUnanswered> {
  static constexpr char kOp[] = "unanswered";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("ids", x.ids);
  }
};

template <>
struct LineFormat<EngineError> {
  static constexpr char kOp[] = "error";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("message", x.message);
  }
};

template <>
struct LineFormat<PeerSend> {
  static constexpr char kOp[] = "send";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    f.Member("channel", x.channel);
    // JSON can carry U+0000 inside a string as an escape, and such a name would end early wherever
    // it is used as a C string. If "channel" could not be read at all, that earlier fault stands.
    f.Require(x.channel.find('\0') == std::string::npos, "channel",
              "must not contain U+0000");
    f.Member("bytes", x.bytes);
  }
};

template <>
struct LineFormat<PeerReply> {
  static constexpr char kOp[] = "reply";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    f.Member("bytes", x.bytes);
  }
};

template <>
struct LineFormat<PeerClose> {
  static constexpr char kOp[] = "close";
  template <typename F, typename T>
  static void Members(F&, T&) {}
};

template <>
struct LineFormat<PeerInfoRequest> {
  // The same op as EngineInfo's. An op is looked up only among the alternatives of the line type
  // being read, so a request and its answer can share one, as "window_message" does.
  static constexpr char kOp[] = "info";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
  }
};

template <>
struct LineFormat<PeerWindowMessage> {
  static constexpr char kOp[] = "window_message";
  template <typename F, typename T>
  static void Members(F& f, T& x) {
    f.Member("id", x.id);
    f.Member("msg", x.msg);
    f.Member("wparam", x.wparam);
    f.Member("lparam", x.lparam);
    f.Member("consume", x.consume);
    f.Member("result", x.result);
  }
};

// The name of an event kind; OtherEvent carries its own.
template <typename Kind>
std::string_view KindName(const Kind&) {
  return LineFormat<Kind>::kName;
}
// Chosen over the template for OtherEvent, as a non-template wins an equal match. The view points
// into the event's own string and is good only as long as the event.
std::string_view KindName(const OtherEvent& event) { return event.name; }

// ---- Writing
// -------------------------------------------------------------------

// Appends members to one line. Member types as in the structs: integers,
// bools, text, lists of text or integers, byte lists (hex or null), optional
// integers (left out when absent).
class LineWriter {
 public:
  // Opening with "op" means that every later member follows another one, so Key() can put a comma
  // first without a test.
  explicit LineWriter(std::string_view op) {
    line_ = "{\"op\":";
    AppendJsonString(op, &line_);
  }

  void Member(const char* key, int64_t value) {
    Key(key);
    line_ += std::to_string(value);
  }
  // The cast selects the int64_t overload, which holds every uint32_t value.
  void Member(const char* key, uint32_t value) {
    Member(key, static_cast<int64_t>(value));
  }
  // Above INT64_MAX as its two's complement.
  void Member(const char* key, uint64_t value) {
    Member(key, static_cast<int64_t>(value));
  }
  // A string literal passed as a value would land here, because pointer to bool outranks a
  // conversion to std::string. Text therefore has to arrive as a std::string.
  void Member(const char* key, bool value) {
    Key(key);
    line_ += value ? "true" : "false";
  }
  void Member(const char* key, const std::string& value) {
    Key(key);
    AppendJsonString(value, &line_);
  }
  void Member(const char* key, const std::vector<std::string>& values) {
    Key(key);
    List(values.data(), values.size(),
         [this](const std::string& value) { AppendJsonString(value, &line_); });
  }
  void Member(const char* key, const std::vector<int64_t>& values) {
    Key(key);
    IntList(values.data(), values.size());
  }
  template <size_t N>
  void Member(const char* key, const int64_t (&values)[N]) {
    Key(key);
    IntList(values, N);
  }
  // Nothing is written for an absent value, not even the key, and the reader takes a missing key
  // as absent.
  void Member(const char* key, const std::optional<int64_t>& value) {
    if (value) Member(key, *value);
  }
  // Hex text, copied once from the bytes into the line; null when absent.
  void Member(const char* key, const OptionalBytes& bytes) {
    Key(key);
    if (!bytes) {
      line_ += "null";
      return;
    }
    // Two digits a byte and a little for the quotes and what follows, so that a big message does
    // not make the line grow in steps: 1000 bytes ask for room for 2016 more characters.
    line_.reserve(line_.size() + 2 * bytes->size() + 16);
    line_ += '"';
    base::AppendHex(bytes->data(), bytes->size(), &line_);
    line_ += '"';
  }
  // Written only when set.
  void Flag(const char* key, bool value) {
    if (value) Member(key, true);
  }
  // Rules bind only what is read; the writer puts the struct down as it stands.
  void Require(bool, const char*, const char*) {}

  void Event(const EngineEvent& event) {
    std::visit(
        [this](const auto& kind) {
          Member("name", std::string(KindName(kind)));
          using Kind = std::decay_t<decltype(kind)>;
          // OtherEvent has only its name, which is already written, and no LineFormat is defined
          // for it, so the call must not be compiled for that kind.
          if constexpr (!std::is_same_v<Kind, OtherEvent>) {
            LineFormat<Kind>::Members(*this, kind);
          }
        },
        event);
  }

  // Moves the text out, so a writer is good for one line. The '\n' added here is the one
  // LineSplitter cuts at.
  std::string Finish() {
    line_ += "}\n";
    return std::move(line_);
  }

 private:
  void Key(const char* key) {
    line_ += ',';
    AppendJsonString(key, &line_);
    line_ += ':';
  }

  // An empty list is written as [], which reads back as an empty list.
  template <typename T, typename WriteElement>
  void List(const T* values, size_t count, WriteElement write_element) {
    line_ += '[';
    for (size_t i = 0; i < count; ++i) {
      if (i > 0) line_ += ',';
      write_element(values[i]);
    }
    line_ += ']';
  }

  void IntList(const int64_t* values, size_t count) {
    List(values, count,
         [this](int64_t value) { line_ += std::to_string(value); });
  }

  std::string line_;
};

// ---- Reading
// -------------------------------------------------------------------

// Fills members from one parsed line. The first fault is written to the
// error text as `<context>: member "<key>" <what>`; later members are then
// left alone.
class MemberReader {
 public:
  // Keeps a reference to the object and the pointer to the error text, so both must outlive the
  // reader. The text is written only on a fault.
  MemberReader(const Json& object, std::string context, std::string* error)
      : object_(object), context_(std::move(context)), error_(error) {}

  bool ok() const { return ok_; }

  void Member(const char* key, int64_t& out) {
    if (const Json* value = Get(key)) Int(key, *value, &out);
  }
  void Member(const char* key, uint32_t& out) {
    int64_t value = 0;
    Member(key, value);
    // After a fault `value` is still 0, and storing it would overwrite `out` with a number the
    // line never held. In range, 4294967295 is taken, while -1 and 4294967296 are refused.
    if (!ok_) return;
    if (value < 0 || value > std::numeric_limits<uint32_t>::max()) {
      Fail(key, "must fit 32 bits unsigned");
      return;
    }
    out = static_cast<uint32_t>(value);
  }
  // Undoes the writer's two's complement: -1 in the line becomes 0xFFFFFFFFFFFFFFFF, so all 64-bit
  // values survive the trip through a signed number.
  void Member(const char* key, uint64_t& out) {
    int64_t value = 0;
    Member(key, value);
    if (ok_) out = static_cast<uint64_t>(value);
  }
  void Member(const char* key, bool& out) {
    const Json* value = Get(key);
    if (value == nullptr) return;
    if (!value->is_boolean()) {
      Fail(key, "must be true or false");
      return;
    }
    out = value->get<bool>();
  }
  void Member(const char* key, std::string& out) {
    const Json* value = Get(key);
    if (value == nullptr) return;
    if (!value->is_string()) {
      Fail(key, "must be a string");
      return;
    }
    out = value->get<std::string>();
  }
  void Member(const char* key, std::vector<std::string>& out) {
    const Json* value = Get(key);
    if (value == nullptr) return;
    out.clear();
    bool all_strings = value->is_array();
    if (all_strings) {
      out.reserve(value->size());
      for (const Json& element : *value) {
        // Stopping here leaves the earlier strings in `out`. That does no harm, since the fault
        // makes ok() false and ReadIf() then drops the whole struct.
        if (!element.is_string()) {
          all_strings = false;
          break;
        }
        out.push_back(element.get<std::string>());
      }
    }
    if (!all_strings) Fail(key, "must be a list of strings");
  }
  void Member(const char* key, std::vector<int64_t>& out) {
    if (const Json* value = Get(key)) Ints(key, *value, kAnyCount, &out);
  }
  template <size_t N>
  void Member(const char* key, int64_t (&out)[N]) {
    const Json* value = Get(key);
    if (value == nullptr) return;
    // Read into a list first, so the array changes only once exactly N integers are there.
    std::vector<int64_t> ints;
    if (!Ints(key, *value, N, &ints)) return;
    for (size_t i = 0; i < N; ++i) out[i] = ints[i];
  }
  // Absent is none.
  void Member(const char* key, std::optional<int64_t>& out) {
    if (!ok_) return;
    // Looked up directly because Get() would report a missing key as a fault. A key that is
    // present must hold an integer.
    const auto found = object_.find(key);
    if (found == object_.end()) {
      out.reset();
      return;
    }
    int64_t value = 0;
    if (Int(key, *found, &value)) out = value;
  }
  // Hex text, or null for absent bytes.
  void Member(const char* key, OptionalBytes& out) {
    const Json* value = Get(key);
    if (value == nullptr) return;
    // Null means absent bytes; present bytes with no content are written as "" instead, which
    // keeps the two apart.
    if (value->is_null()) {
      out.reset();
      return;
    }
    if (!value->is_string()) {
      Fail(key, "must be hex text or null");
      return;
    }
    // Parsed into a local, so bad hex leaves `out` as it was; the parser's own message becomes the
    // end of the error text.
    std::vector<uint8_t> bytes;
    std::string hex_error;
    if (!base::ParseHex(value->get_ref<const std::string&>(), &bytes,
                        &hex_error)) {
      Fail(key, hex_error);
      return;
    }
    out = std::move(bytes);
  }
  // Absent is false; present, it must be true.
  void Flag(const char* key, bool& out) {
    out = false;
    if (!ok_ || object_.find(key) == object_.end()) return;
    Member(key, out);
    // An explicit false is refused, which leaves one spelling for each value: true, or no member
    // at all.
    if (ok_ && !out) Fail(key, "must be true when present");
  }
  void Require(bool holds, const char* key, const char* what) {
    // Testing ok_ keeps the first fault, as a rule may be checked on a member that was never
    // filled.
    if (ok_ && !holds) Fail(key, what);
  }

  void Event(EngineEvent& out) {
    std::string name;
    Member("name", name);
    if (!ok_) return;
    // True means that the name was known, even if a member then failed. A known event with a bad
    // member thus stays an error and does not turn into an OtherEvent.
    if (!ReadKind(
            name, out,
            std::make_index_sequence<std::variant_size_v<EngineEvent> - 1>())) {
      // An unknown kind is accepted, but only its name is kept; written again, the line has lost
      // its other members.
      out = OtherEvent{std::move(name)};
    }
  }

 private:
  static constexpr size_t kAnyCount = static_cast<size_t>(-1);

  // Reads the event kind named `name`, if it is one of the first kinds of
  // EngineEvent (all but OtherEvent).
  template <size_t... I>
  bool ReadKind(const std::string& name, EngineEvent& out,
                std::index_sequence<I...>) {
    // The fold stops at the first kind whose name matches. The index sequence leaves out the last
    // alternative, so OtherEvent must remain last in EngineEvent.
    return (ReadKindIf<std::variant_alternative_t<I, EngineEvent>>(name, out) ||
            ...);
  }
  template <typename Kind>
  bool ReadKindIf(const std::string& name, EngineEvent& out) {
    if (name != LineFormat<Kind>::kName) return false;
    Kind kind;
    LineFormat<Kind>::Members(*this, kind);
    // Assigned even after a member failed; the fault is in ok_, and ReadIf() then discards the
    // event.
    out = std::move(kind);
    return true;
  }

  bool Int(const char* key, const Json& value, int64_t* out) {
    if (GetInt64(value, out)) return true;
    return Fail(key, "must be an integer");
  }

  bool Ints(const char* key, const Json& value, size_t count,
            std::vector<int64_t>* out) {
    if (!value.is_array()) return Fail(key, "must be a list of integers");
    // The count is checked before the elements, so three values for an array of four give "must
    // hold 4 integers" whatever they are.
    if (count != kAnyCount && value.size() != count) {
      return Fail(key, "must hold " + std::to_string(count) + " integers");
    }
    out->clear();
    out->reserve(value.size());
    for (const Json& element : value) {
      int64_t number = 0;
      if (!GetInt64(element, &number)) {
        return Fail(key, "must be a list of integers");
      }
      out->push_back(number);
    }
    return true;
  }

  // Null means that a fault is already recorded, from this key or an earlier one, so callers just
  // return. The pointer leads into object_ and lives no longer than that.
  const Json* Get(const char* key) {
    if (!ok_) return nullptr;
    const auto found = object_.find(key);
    if (found != object_.end()) return &*found;
    Fail(key, "is missing");
    return nullptr;
  }

  // Returns false in every case, so that a caller can record the fault and return in one
  // statement.
  bool Fail(const char* key, std::string_view what) {
    ok_ = false;
    *error_ = context_ + ": member \"" + key + "\" ";
    error_->append(what);
    return false;
  }

  const Json& object_;
  const std::string context_;
  std::string* const error_;
  bool ok_ = true;
};

// Reads a line into the alternative of `Line` whose op it names.
template <typename Line>
class LineReader {
 public:
  static bool Read(std::string_view line, Line* out, std::string* error) {
    Json value;
    std::string json_error;
    if (!ParseJson(line, &value, &json_error)) {
      *error = "line is not JSON: " + json_error;
      return false;
    }
    if (!value.is_object()) {
      *error = "line is not a JSON object";
      return false;
    }
    const auto op = value.find("op");
    if (op == value.end()) {
      *error = "member \"op\" is missing";
      return false;
    }
    if (!op->is_string()) {
      *error = "member \"op\" must be a string";
      return false;
    }
    const std::string& name = op->get_ref<const std::string&>();
    // Two results are needed. ReadOp() returning false means no alternative has this op; `ok`
    // false after a match means that the reader has already written the error, which the "unknown
    // op" text must not replace.
    bool ok = false;
    if (!ReadOp(value, name, out, error, &ok,
                std::make_index_sequence<std::variant_size_v<Line>>())) {
      *error = "unknown op " + QuoteJson(name);
    }
    return ok;
  }

 private:
  // True when `name` is the op of one of the alternatives; `*ok` then tells
  // whether its members were read.
  template <size_t... I>
  static bool ReadOp(const Json& value, const std::string& name, Line* out,
                     std::string* error, bool* ok, std::index_sequence<I...>) {
    return (ReadIf<std::variant_alternative_t<I, Line>>(value, name, out, error,
                                                        ok) ||
            ...);
  }

  template <typename Op>
  static bool ReadIf(const Json& value, const std::string& name, Line* out,
                     std::string* error, bool* ok) {
    if (name != LineFormat<Op>::kOp) return false;
    // Filled on the side and moved to `*out` only when every member was read, so a caller never
    // sees half a command.
    Op op;
    MemberReader reader(value, QuoteJson(name), error);
    LineFormat<Op>::Members(reader, op);
    *ok = reader.ok();
    if (*ok) *out = std::move(op);
    return true;
  }
};

}  // namespace

// For an OtherEvent the result points into `event`, so it must not be kept beyond it; the other
// names are constants.
std::string_view EventName(const EngineEvent& event) {
  return std::visit([](const auto& kind) { return KindName(kind); }, event);
}

template <typename Op>
std::string WriteLine(const Op& op) {
  LineWriter writer(LineFormat<Op>::kOp);
  LineFormat<Op>::Members(writer, op);
  return writer.Finish();
}

// Preferred over the template for a whole variant. Inside, `op` is one alternative, so the call
// goes to the template and the line gets that struct's op.
std::string WriteLine(const EngineLine& line) {
  return std::visit([](const auto& op) { return WriteLine(op); }, line);
}

std::string WriteLine(const PeerCommand& command) {
  return std::visit([](const auto& op) { return WriteLine(op); }, command);
}

// The template's body is only in this file, so other files link against these instantiations. A
// new struct needs its line here as well as a LineFormat and a place in its variant.
template std::string WriteLine(const EngineHello&);
template std::string WriteLine(const EngineEvent&);
template std::string WriteLine(const EngineResponse&);
template std::string WriteLine(const EngineMessage&);
template std::string WriteLine(const EngineInfo&);
template std::string WriteLine(const EngineWindowMessage&);
template std::string WriteLine(const EngineUnanswered&);
template std::string WriteLine(const EngineError&);
template std::string WriteLine(const PeerSend&);
template std::string WriteLine(const PeerReply&);
template std::string WriteLine(const PeerClose&);
template std::string WriteLine(const PeerInfoRequest&);
template std::string WriteLine(const PeerWindowMessage&);

bool ReadEngineLine(std::string_view line, EngineLine* out,
                    std::string* error) {
  if (LineReader<EngineLine>::Read(line, out, error)) return true;
  // The prefix goes in front of whatever fault was found, and only for engine lines;
  // ReadPeerCommand() hands on the plain text.
  error->insert(0, "engine line: ");
  return false;
}

bool ReadPeerCommand(std::string_view line, PeerCommand* out,
                     std::string* error) {
  return LineReader<PeerCommand>::Read(line, out, error);
}

}  // namespace stand_in
