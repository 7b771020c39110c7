#include "engine_client/standard_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <variant>

#include "base/compiler.h"
#include "base/no_destructor.h"
#include "engine_client/stream_cursors.h"

namespace flutter {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__,
              "numbers are copied as they lie in memory; the wire format is "
              "little-endian");

namespace internal {

struct Dispatcher {
  static EncodableValue ReadValueOfType(
      const StandardCodecSerializer& serializer, uint8_t type,
      ByteStreamReader* stream) {
    return serializer.ReadValueOfType(type, stream);
  }
};

namespace {

// ---- The wire format -----------------------------------------------------

enum Tag : uint8_t {
  kNullTag = 0,
  kTrueTag = 1,
  kFalseTag = 2,
  kInt32Tag = 3,
  kInt64Tag = 4,
  kLargeIntTag = 5,  // Read as a string; never written.
  kDoubleTag = 6,
  kStringTag = 7,
  kUInt8ListTag = 8,
  kInt32ListTag = 9,
  kInt64ListTag = 10,
  kDoubleListTag = 11,
  kListTag = 12,
  kMapTag = 13,
  kFloat32ListTag = 14,
};

// Alternative indexes of EncodableValue.
enum Index : size_t {
  kNullIndex = 0,
  kBoolIndex = 1,
  kInt32Index = 2,
  kInt64Index = 3,
  kDoubleIndex = 4,
  kStringIndex = 5,
  kUInt8ListIndex = 6,
  kInt32ListIndex = 7,
  kInt64ListIndex = 8,
  kDoubleListIndex = 9,
  kListIndex = 10,
  kMapIndex = 11,
  kCustomIndex = 12,
  kFloat32ListIndex = 13,
};

bool IsStandardTag(uint8_t tag) { return tag <= kFloat32ListTag; }

// Whether a value under `tag` holds no further values.
bool IsFlatTag(uint8_t tag) {
  return IsStandardTag(tag) && tag != kListTag && tag != kMapTag;
}

// Marks in the size encoding for sizes that need 16 and 32 bits.
constexpr uint8_t kSize16Mark = 254;
constexpr uint8_t kSize32Mark = 255;

template <typename Cursor>
size_t ReadSizeFrom(Cursor& cursor) {
  const uint8_t byte = cursor.Byte();
  if (byte < kSize16Mark) return byte;
  if (byte == kSize16Mark) return cursor.template Number<uint16_t>();
  return cursor.template Number<uint32_t>();
}

// A larger size keeps its low 32 bits.
template <typename Sink>
void WriteSizeTo(Sink& sink, size_t size) {
  if (size < kSize16Mark) {
    sink.Byte(static_cast<uint8_t>(size));
  } else if (size <= 0xffff) {
    sink.Byte(kSize16Mark);
    sink.Number(static_cast<uint16_t>(size));
  } else {
    sink.Byte(kSize32Mark);
    sink.Number(static_cast<uint32_t>(size));
  }
}

// ---- The nesting rule (see StandardCodecSerializer::kMaxNestingDepth) -----

constexpr int kMaxDepth = StandardCodecSerializer::kMaxNestingDepth;

// Where a value lies for the nesting rule.
struct Level {
  // Lists and maps around it: the message's value is at depth 0.
  int depth = 0;
  // Custom values that hold it directly, each the body of the next, which
  // only the reader counts.
  int customs_in_a_row = 0;

  // Of an element of a list or map at this level, and of the body of a
  // custom value that is such an element.
  Level Element() const { return {depth + 1, customs_in_a_row}; }
  // Of the body of any other custom value at this level.
  Level CustomBody() const { return {depth, customs_in_a_row + 1}; }
};

void ReportTooDeep(const char* where) {
  std::fprintf(stderr, "Nesting too deep in StandardCodecSerializer::%s\n",
               where);
}

// Whether the reader refuses a value under `tag` at `level` (after the
// failure line).
bool RefusedOnReading(uint8_t tag, Level level) {
  if (IsFlatTag(tag)) return false;
  if (level.customs_in_a_row >= kMaxDepth) {
    ReportTooDeep("ReadValue");
    return true;
  }
  if (IsStandardTag(tag) && level.depth >= kMaxDepth) {
    ReportTooDeep("ReadValueOfType");
    return true;
  }
  return false;
}

// Whether `value` at `depth` is or holds a list or map at kMaxDepth or
// deeper, looking into lists and maps only.
bool HoldsListTooDeep(const EncodableValue& value, int depth) {
  if (const auto* list = std::get_if<ValueList>(&value)) {
    if (depth >= kMaxDepth) return true;
    for (const EncodableValue& element : *list) {
      if (HoldsListTooDeep(element, depth + 1)) return true;
    }
  } else if (const auto* map = std::get_if<ValueMap>(&value)) {
    if (depth >= kMaxDepth) return true;
    for (const auto& entry : *map) {
      if (HoldsListTooDeep(entry.first, depth + 1) ||
          HoldsListTooDeep(entry.second, depth + 1)) {
        return true;
      }
    }
  }
  return false;
}

// `object` as a T when its dynamic type is exactly T, else null. The type
// identities are compared by address: a second copy of T's identity (in
// another module) only sends the object down the general path, which gives
// the same result.
template <typename T, typename Base>
T* ExactlyOf(Base* object) {
  return &typeid(*object) == &typeid(T) ? static_cast<T*>(object) : nullptr;
}

// Whether `serializer` is the standard serializer itself, whose virtual
// operations are the standard code: the codec then reads and writes nested
// values in place, which no extension can tell from the virtual calls.
bool IsStandard(const StandardCodecSerializer& serializer) {
  return ExactlyOf<const StandardCodecSerializer>(&serializer) != nullptr;
}

// ---- Sessions, for reading and writing alike --------------------------------

// A value that a session handed to the serializer's virtual operation, while
// that call runs.
struct DispatchState {
  // Whether the serializer came back into the session.
  bool entered = false;

  // Notes a call back; returns whether it is the first, handing the value
  // straight to the standard code (`same`).
  bool Enter(bool same) {
    const bool handed_back = same && !entered;
    entered = true;
    return handed_back;
  }
};

// One read or write of a serializer on one stream. The serializer's calls
// back into the standard code during its virtual operations come back to the
// innermost session of the thread that serves them.
template <typename Self, typename Stream, typename Dispatch>
class Session {
 public:
  Session(const StandardCodecSerializer& serializer, Stream* stream)
      : serializer_(serializer),
        stream_(stream),
        standard_(IsStandard(serializer)),
        outer_(current_) {
    current_ = this;
  }
  virtual ~Session() { current_ = outer_; }

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Sessions are only asked for while they live, whole.
  static Self* Current() { return static_cast<Self*>(current_); }

  // Whether a call of `serializer` on `stream` comes from the serializer
  // while this session has handed it a value.
  bool Serves(const StandardCodecSerializer* serializer,
              const Stream* stream) const {
    return dispatch_ != nullptr && serializer == &serializer_ &&
           stream == stream_;
  }

 protected:
  // Holds `dispatch` as the value handed over, and the position with the
  // stream (for the serializer to use), while it lives.
  template <typename Position>
  class DispatchScope {
   public:
    DispatchScope(Session& session, Position& position, Dispatch* dispatch)
        : session_(session), position_(position), outer_(session.dispatch_) {
      session_.dispatch_ = dispatch;
      position_.Release();
    }
    ~DispatchScope() {
      position_.Reacquire();
      session_.dispatch_ = outer_;
    }

    DispatchScope(const DispatchScope&) = delete;
    DispatchScope& operator=(const DispatchScope&) = delete;

   private:
    Session& session_;
    Position& position_;
    Dispatch* const outer_;
  };

  // A position of its own, taken back from the stream for a call back from
  // the serializer and handed over again when the call returns. A local copy,
  // so that the compiler keeps it in registers while the call reads or
  // writes.
  template <typename Position>
  class Reentry {
   public:
    explicit Reentry(const Position& position) : position_(position) {
      position_.Reacquire();
    }
    ~Reentry() { position_.Release(); }

    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;

    Position& position() { return position_; }

   private:
    Position position_;
  };

  const StandardCodecSerializer& serializer_;
  Stream* const stream_;
  // Whether nested values are read or written in place (IsStandard).
  const bool standard_;
  Dispatch* dispatch_ = nullptr;

 private:
  static thread_local Session* current_;
  Session* const outer_;
};

template <typename Self, typename Stream, typename Dispatch>
thread_local Session<Self, Stream, Dispatch>*
    Session<Self, Stream, Dispatch>::current_ = nullptr;

// ---- Reading --------------------------------------------------------------

struct ReadDispatch : DispatchState {
  uint8_t tag = 0;
  // Of the value handed over, and of the values the serializer reads for its
  // body.
  Level level;
  Level body;
};

class ReadSession
    : public Session<ReadSession, ByteStreamReader, ReadDispatch> {
 public:
  using Session::Session;

  // Where a value read in another session meanwhile lies.
  Level NestedLevel() const { return dispatch_ ? dispatch_->body : Level(); }

  // The serializer's ReadValue, ReadValueOfType and ReadSize.
  virtual EncodableValue ValueFromSerializer() = 0;
  virtual EncodableValue BodyFromSerializer(uint8_t type) = 0;
  virtual size_t SizeFromSerializer() = 0;
};

// The standard reading, once, over a cursor of either kind. The session's
// cursor serves its first value; each call back from the serializer reads
// through a copy of its own (Reentry), and each list through a copy that it
// hands back at its end, so that the compiler keeps the position in
// registers. Every element of a list or map is read with its tag and the
// serializer's virtual ReadValueOfType, in place only for the standard
// serializer itself.
template <typename Cursor>
class ValueReader final : public ReadSession {
 public:
  ValueReader(const StandardCodecSerializer& serializer,
              ByteStreamReader* stream, Level level)
      : ReadSession(serializer, stream),
        cursor_(stream, &unsized_),
        level_(level) {}
  ~ValueReader() override { cursor_.Release(); }

  // A tag and the virtual ReadValueOfType of it.
  EncodableValue ReadValue() {
    return ReadTagged(cursor_, cursor_.Byte(), level_, /*element=*/false);
  }
  // The standard body under `type`, whose tag was read.
  EncodableValue ReadBodyOf(uint8_t type) {
    if (RefusedOnReading(type, level_)) return EncodableValue();
    return ReadBody(cursor_, type, level_);
  }
  size_t ReadSize() { return ReadSizeFrom(cursor_); }

  EncodableValue ValueFromSerializer() override {
    Reentry<Cursor> reentry(cursor_);
    Cursor& c = reentry.position();
    dispatch_->Enter(false);
    return ReadTagged(c, c.Byte(), dispatch_->body, /*element=*/false);
  }

  EncodableValue BodyFromSerializer(uint8_t type) override {
    Reentry<Cursor> reentry(cursor_);
    Cursor& c = reentry.position();
    ReadDispatch& dispatch = *dispatch_;
    if (dispatch.Enter(type == dispatch.tag)) {
      return ReadBody(c, type, dispatch.level);
    }
    // A body whose tag the serializer read itself.
    if (RefusedOnReading(type, dispatch.body)) return EncodableValue();
    return ReadBody(c, type, dispatch.body);
  }

  size_t SizeFromSerializer() override {
    Reentry<Cursor> reentry(cursor_);
    dispatch_->Enter(false);
    return ReadSizeFrom(reentry.position());
  }

 private:
  // A value under `tag` at `level`, an element of a list or map or not,
  // read by the serializer's virtual ReadValueOfType.
  EncodableValue ReadTagged(Cursor& c, uint8_t tag, Level level, bool element) {
    if (RefusedOnReading(tag, level)) return EncodableValue();
    if (standard_) return ReadBody(c, tag, level);
    return Dispatch(c, tag, level,
                    element ? level.Element() : level.CustomBody());
  }

  EncodableValue Dispatch(Cursor& c, uint8_t tag, Level level, Level body) {
    ReadDispatch dispatch;
    dispatch.tag = tag;
    dispatch.level = level;
    dispatch.body = body;
    DispatchScope<Cursor> scope(*this, c, &dispatch);
    return Dispatcher::ReadValueOfType(serializer_, tag, stream_);
  }

  // The standard body under `tag`.
  EncodableValue ReadBody(Cursor& c, uint8_t tag, Level level) {
    if (IsFlatTag(tag)) {
      return ReadFlatInto(c, tag, [](auto&&... content) {
        return EncodableValue(std::forward<decltype(content)>(content)...);
      });
    }
    if (tag == kListTag) return EncodableValue(ReadList(c, level));
    if (tag == kMapTag) return EncodableValue(ReadMap(c, level));
    std::fprintf(stderr,
                 "Unknown type in StandardCodecSerializer::ReadValueOfType: "
                 "%u\n",
                 static_cast<unsigned>(tag));
    return EncodableValue();
  }

  // The body under a tag of a value that holds no others, handed to `emit`
  // as the arguments that construct the value; returns what `emit` returns.
  // Inlined into the loops over elements, whose cursor it does not let
  // escape. REQUIRES: IsFlatTag(tag).
  template <typename Emit>
  VELMO_ALWAYS_INLINE auto ReadFlatInto(Cursor& c, uint8_t tag, Emit emit) {
    switch (tag) {
      case kTrueTag:
        return emit(true);
      case kFalseTag:
        return emit(false);
      case kInt32Tag:
        return emit(c.template Number<int32_t>());
      case kInt64Tag:
        return emit(c.template Number<int64_t>());
      case kDoubleTag:
        c.Align(8);
        return emit(c.template Number<double>());
      case kLargeIntTag:
      case kStringTag: {
        const size_t size = ReadSizeFrom(c);
        if (const uint8_t* lent = c.InPlace(size)) {
          return emit(std::in_place_index<kStringIndex>,
                      reinterpret_cast<const char*>(lent), size);
        }
        return emit(ReadPayload<std::string>(c, size));
      }
      case kUInt8ListTag:
        return emit(ReadPayload<std::vector<uint8_t>>(c, ReadSizeFrom(c)));
      case kInt32ListTag:
        return emit(ReadTypedList<int32_t>(c, 4));
      case kInt64ListTag:
        return emit(ReadTypedList<int64_t>(c, 8));
      case kDoubleListTag:
        return emit(ReadTypedList<double>(c, 8));
      case kFloat32ListTag:
        return emit(ReadTypedList<float>(c, 4));
      default:  // kNullTag.
        return emit();
    }
  }

  template <typename T>
  VELMO_ALWAYS_INLINE std::vector<T> ReadTypedList(Cursor& c,
                                                   uint8_t alignment) {
    const size_t count = ReadSizeFrom(c);
    // Skipped whatever the count, as every writer pads.
    c.Align(alignment);
    return ReadPayload<std::vector<T>>(c, count);
  }

  // `count` elements when the message holds them; after a failed read an
  // empty container, without allocating for a length the message cannot
  // hold. Elements that the reader lends are copied straight into their
  // final storage.
  template <typename Container>
  VELMO_ALWAYS_INLINE Container ReadPayload(Cursor& c, size_t count) {
    using Element = typename Container::value_type;
    Container payload;
    const size_t remaining = c.Remaining();
    if constexpr (Cursor::kMayNotKnowSize) {
      if (remaining == ByteStreamReader::kUnknownRemainingBytes) {
        c.ReadInSteps(count, &payload);
        return payload;
      }
    }
    if (count > remaining / sizeof(Element)) {
      c.ReportFailedRead();
      return payload;
    }
    const size_t bytes = count * sizeof(Element);
    if (count == 0) {
      // Still a read: past the end of the message it fails.
      uint8_t unused = 0;
      c.Read(&unused, 0);
    } else if (const uint8_t* lent = c.InPlace(bytes)) {
      if constexpr (std::is_same_v<Container, std::string>) {
        payload.assign(reinterpret_cast<const char*>(lent), count);
      } else if (reinterpret_cast<uintptr_t>(lent) % alignof(Element) == 0) {
        const auto* first = reinterpret_cast<const Element*>(lent);
        payload.assign(first, first + count);
      } else {
        payload.resize(count);
        std::memcpy(&payload[0], lent, bytes);
      }
    } else {
      payload.resize(count);
      c.Read(reinterpret_cast<uint8_t*>(&payload[0]), bytes);
    }
    return payload;
  }

  // Elements to reserve for a list that declares `count`: never more than
  // the remaining bytes could hold (one byte per element at least), halved
  // per level of depth, so that the reservations of a chain of nested lists
  // that all overstate their counts add up to at most twice the message. A
  // list from a reader that cannot tell its size grows as it is read.
  static size_t Reservation(const Cursor& c, size_t count, int depth) {
    const size_t remaining = c.Remaining();
    if (remaining == ByteStreamReader::kUnknownRemainingBytes) return 0;
    return std::min(count, remaining >> std::min(depth, 63));
  }

  ValueList ReadList(Cursor& outer, Level level) {
    Cursor c = outer;
    const size_t count = ReadSizeFrom(c);
    ValueList list;
    list.reserve(Reservation(c, count, level.depth));
    ElementTags<Cursor> tags(c);
    const Level element = level.Element();
    uint8_t tag;
    for (size_t i = 0; i < count && tags.Next(&tag, i); ++i) {
      if (standard_ && IsFlatTag(tag)) {
        ReadFlatInto(c, tag, [&list](auto&&... content) {
          list.emplace_back(std::forward<decltype(content)>(content)...);
        });
      } else {
        outer = c;
        list.push_back(ReadTagged(outer, tag, element, /*element=*/true));
        c = outer;
      }
    }
    list.resize(tags.Kept(list.size()));
    outer = c;
    return list;
  }

  // Entries are inserted in wire order; of a repeated key the first stays.
  ValueMap ReadMap(Cursor& c, Level level) {
    const size_t count = ReadSizeFrom(c);
    ValueMap map;
    ElementTags<Cursor> tags(c);
    const Level element = level.Element();
    uint8_t tag;
    // Keys and values read.
    size_t read = 0;
    // Where the entry of a null key began: of all the values past the end
    // of a reader that cannot tell its size, only a null key goes in.
    size_t null_key_at = SIZE_MAX;
    for (size_t i = 0; i < count && tags.Next(&tag, read); ++i) {
      EncodableValue key = ReadTagged(c, tag, element, /*element=*/true);
      if (!tags.NextValue(&tag, ++read)) break;
      EncodableValue value = ReadTagged(c, tag, element, /*element=*/true);
      ++read;
      const auto [entry, inserted] =
          map.try_emplace(std::move(key), std::move(value));
      if constexpr (Cursor::kMayNotKnowSize) {
        if (inserted && entry->first.IsNull()) null_key_at = read - 2;
      }
    }
    if (tags.EndFound() && null_key_at >= tags.Kept(read)) {
      map.erase(EncodableValue());
    }
    return map;
  }

  // Before cursor_, which refers to it.
  UnsizedReading unsized_;
  Cursor cursor_;
  // Of the session's first value.
  const Level level_;
};

// Runs `read` on a session of `serializer` over `stream`, reading the
// library's own reader in place.
template <typename Read>
auto WithReader(const StandardCodecSerializer& serializer,
                ByteStreamReader* stream, Read read) {
  ReadSession* const current = ReadSession::Current();
  const Level level = current ? current->NestedLevel() : Level();
  if (ExactlyOf<ByteBufferStreamReader>(stream) != nullptr) {
    ValueReader<BufferCursor> reader(serializer, stream, level);
    return read(reader);
  }
  ValueReader<StreamCursor> reader(serializer, stream, level);
  return read(reader);
}

// ---- Writing --------------------------------------------------------------

struct WriteDispatch : DispatchState {
  const EncodableValue* value = nullptr;
  // Of the value handed over, and of the values the serializer writes for its
  // body.
  int depth = 0;
  int body_depth = 0;
};

class WriteSession
    : public Session<WriteSession, ByteStreamWriter, WriteDispatch> {
 public:
  using Session::Session;

  // The depth of a value written in another session meanwhile.
  int NestedDepth() const { return dispatch_ ? dispatch_->body_depth : 0; }

  // The serializer's WriteValue and WriteSize.
  virtual void ValueFromSerializer(const EncodableValue& value) = 0;
  virtual void SizeFromSerializer(size_t size) = 0;
};

// The standard writing, once, over a sink of either kind. The session's sink
// serves its first value; each call back from the serializer writes through
// a copy of its own (Reentry), and each list or map through a copy that it
// hands back at its end. Every element of a list or map is written with the
// serializer's virtual WriteValue, in place only for the standard serializer
// itself.
template <typename Sink>
class ValueWriter final : public WriteSession {
 public:
  ValueWriter(const StandardCodecSerializer& serializer,
              ByteStreamWriter* stream)
      : WriteSession(serializer, stream), sink_(Sink::Open(stream)) {}
  ~ValueWriter() override { sink_.Close(); }

  // `value` at `depth`, the first value of the session. A writer that cannot
  // take back what was written is spared a refusal found halfway: a list or
  // map beyond the bound is looked for first (an extension's custom values
  // are seen only as they are written).
  void WriteValue(const EncodableValue& value, int depth) {
    if constexpr (!Sink::kTakesBack) {
      if (HoldsListTooDeep(value, depth)) {
        Refuse(sink_);
        return;
      }
    }
    WriteValue(sink_, value, depth);
  }
  void WriteSize(size_t size) { WriteSizeTo(sink_, size); }

  // `value` through the serializer's virtual WriteValue, as the message's
  // value.
  void WriteMessage(const EncodableValue& value) {
    if (standard_) {
      WriteValue(sink_, value, 0);
    } else {
      Dispatch(sink_, value, 0, 0);
    }
  }

  void ValueFromSerializer(const EncodableValue& value) override {
    Reentry<Sink> reentry(sink_);
    const bool handed_back = dispatch_->Enter(&value == dispatch_->value);
    WriteValue(reentry.position(), value,
               handed_back ? dispatch_->depth : dispatch_->body_depth);
  }

  void SizeFromSerializer(size_t size) override {
    Reentry<Sink> reentry(sink_);
    dispatch_->Enter(false);
    WriteSizeTo(reentry.position(), size);
  }

 private:
  // The content of `value`, which holds alternative `index`.
  template <size_t index>
  static const auto& Content(const EncodableValue& value) {
    return *std::get_if<index>(&value);
  }

  // A null in place of a value beyond the nesting bound, which refuses the
  // whole value of the outermost session where the sink can take back what
  // was written; the failure line once per refusal.
  static void Refuse(Sink& s) {
    if (s.Refuse()) ReportTooDeep("WriteValue");
    s.Byte(kNullTag);
  }

  // The standard tag and body of `value` at `depth`.
  VELMO_ALWAYS_INLINE void WriteValue(Sink& s, const EncodableValue& value,
                                      int depth) {
    switch (value.index()) {
      case kNullIndex:
        s.Byte(kNullTag);
        return;
      case kBoolIndex:
        s.Byte(Content<kBoolIndex>(value) ? kTrueTag : kFalseTag);
        return;
      case kInt32Index:
        s.Byte(kInt32Tag);
        s.Number(Content<kInt32Index>(value));
        return;
      case kInt64Index:
        s.Byte(kInt64Tag);
        s.Number(Content<kInt64Index>(value));
        return;
      case kDoubleIndex:
        s.Byte(kDoubleTag);
        s.Align(8);
        s.Number(Content<kDoubleIndex>(value));
        return;
      case kStringIndex: {
        const std::string& string = Content<kStringIndex>(value);
        WriteSized(s, kStringTag, string.size(), 1, string.data(),
                   string.size());
        return;
      }
      case kUInt8ListIndex:
        WriteTypedList(s, kUInt8ListTag, 1, Content<kUInt8ListIndex>(value));
        return;
      case kInt32ListIndex:
        WriteTypedList(s, kInt32ListTag, 4, Content<kInt32ListIndex>(value));
        return;
      case kInt64ListIndex:
        WriteTypedList(s, kInt64ListTag, 8, Content<kInt64ListIndex>(value));
        return;
      case kDoubleListIndex:
        WriteTypedList(s, kDoubleListTag, 8, Content<kDoubleListIndex>(value));
        return;
      case kFloat32ListIndex:
        WriteTypedList(s, kFloat32ListTag, 4,
                       Content<kFloat32ListIndex>(value));
        return;
      case kListIndex:
      case kMapIndex:
        WriteContainer(s, value, depth);
        return;
      case kCustomIndex:
        s.Byte(kNullTag);
        std::fputs(
            "Unhandled custom type in StandardCodecSerializer::WriteValue. "
            "Custom types require codec extensions.\n",
            stderr);
        return;
    }
  }

  // A list or map, whose elements are one level deeper.
  void WriteContainer(Sink& outer, const EncodableValue& value, int depth) {
    if (depth >= kMaxDepth) {
      Refuse(outer);
      return;
    }
    Sink s = outer;
    if (const auto* list = std::get_if<ValueList>(&value)) {
      s.Byte(kListTag);
      WriteSizeTo(s, list->size());
      for (const EncodableValue& element : *list) {
        WriteElement(s, element, depth + 1);
      }
    } else {
      const ValueMap& map = Content<kMapIndex>(value);
      s.Byte(kMapTag);
      WriteSizeTo(s, map.size());
      for (const auto& entry : map) {
        WriteElement(s, entry.first, depth + 1);
        WriteElement(s, entry.second, depth + 1);
      }
    }
    outer = s;
  }

  // A list's or map's element at `depth`, by the serializer's virtual
  // WriteValue.
  VELMO_ALWAYS_INLINE void WriteElement(Sink& s, const EncodableValue& element,
                                        int depth) {
    if (standard_) {
      WriteValue(s, element, depth);
    } else {
      Dispatch(s, element, depth, depth + 1);
    }
  }

  void Dispatch(Sink& s, const EncodableValue& value, int depth,
                int body_depth) {
    WriteDispatch dispatch;
    dispatch.value = &value;
    dispatch.depth = depth;
    dispatch.body_depth = body_depth;
    DispatchScope<Sink> scope(*this, s, &dispatch);
    serializer_.WriteValue(value, stream_);
  }

  // A tag, a size, padding to `alignment` and `count` bytes.
  VELMO_ALWAYS_INLINE void WriteSized(Sink& s, uint8_t tag, size_t size,
                                      uint8_t alignment, const void* bytes,
                                      size_t count) {
    s.Byte(tag);
    WriteSizeTo(s, size);
    // Padded also when empty: every reader skips to the element boundary
    // whatever the count, so a list without it would have the reader skip
    // the first bytes of the next value.
    if (alignment > 1) s.Align(alignment);
    s.Bytes(bytes, count);
  }

  template <typename T>
  void WriteTypedList(Sink& s, uint8_t tag, uint8_t alignment,
                      const std::vector<T>& list) {
    WriteSized(s, tag, list.size(), alignment, list.data(),
               list.size() * sizeof(T));
  }

  Sink sink_;
};

template <typename Write>
void WithWriter(const StandardCodecSerializer& serializer,
                ByteStreamWriter* stream, Write write) {
  if (ExactlyOf<ByteBufferStreamWriter>(stream) != nullptr) {
    ValueWriter<VectorSink> writer(serializer, stream);
    write(writer);
    return;
  }
  ValueWriter<StreamSink> writer(serializer, stream);
  write(writer);
}

// What to reserve for the encoding of `message`: its exact size for a flat
// value (padding included), and a typical size per element for a list or
// map; the writer grows the vector from there.
size_t InitialCapacity(const EncodableValue& message) {
  constexpr size_t kHeader = 1 + 5 + 7;
  const size_t body = std::visit(
      [](const auto& content) -> size_t {
        using Content = std::decay_t<decltype(content)>;
        if constexpr (std::is_same_v<Content, ValueList>) {
          return 16 * content.size();
        } else if constexpr (std::is_same_v<Content, ValueMap>) {
          return 32 * content.size();
        } else if constexpr (std::is_same_v<Content, std::string> ||
                             std::is_same_v<Content, std::vector<uint8_t>> ||
                             std::is_same_v<Content, std::vector<int32_t>> ||
                             std::is_same_v<Content, std::vector<int64_t>> ||
                             std::is_same_v<Content, std::vector<double>> ||
                             std::is_same_v<Content, std::vector<float>>) {
          return sizeof(typename Content::value_type) * content.size();
        } else {
          return 8;
        }
      },
      static_cast<const EncodableValue::super&>(message));
  return std::max<size_t>(kHeader + body, 256);
}

}  // namespace
}  // namespace internal

using internal::ReadSession;
using internal::WriteSession;

const StandardCodecSerializer& StandardCodecSerializer::GetInstance() {
  static base::NoDestructor<StandardCodecSerializer> instance;
  return *instance;
}

EncodableValue StandardCodecSerializer::ReadValue(
    ByteStreamReader* stream) const {
  ReadSession* const current = ReadSession::Current();
  if (current != nullptr && current->Serves(this, stream)) {
    return current->ValueFromSerializer();
  }
  return internal::WithReader(*this, stream,
                              [](auto& reader) { return reader.ReadValue(); });
}

EncodableValue StandardCodecSerializer::ReadValueOfType(
    uint8_t type, ByteStreamReader* stream) const {
  ReadSession* const current = ReadSession::Current();
  if (current != nullptr && current->Serves(this, stream)) {
    return current->BodyFromSerializer(type);
  }
  return internal::WithReader(
      *this, stream, [type](auto& reader) { return reader.ReadBodyOf(type); });
}

size_t StandardCodecSerializer::ReadSize(ByteStreamReader* stream) const {
  ReadSession* const current = ReadSession::Current();
  if (current != nullptr && current->Serves(this, stream)) {
    return current->SizeFromSerializer();
  }
  return internal::WithReader(*this, stream,
                              [](auto& reader) { return reader.ReadSize(); });
}

void StandardCodecSerializer::WriteValue(const EncodableValue& value,
                                         ByteStreamWriter* stream) const {
  WriteSession* const current = WriteSession::Current();
  if (current != nullptr && current->Serves(this, stream)) {
    current->ValueFromSerializer(value);
    return;
  }
  const int depth = current != nullptr ? current->NestedDepth() : 0;
  internal::WithWriter(*this, stream, [&value, depth](auto& writer) {
    writer.WriteValue(value, depth);
  });
}

void StandardCodecSerializer::WriteSize(size_t size,
                                        ByteStreamWriter* stream) const {
  WriteSession* const current = WriteSession::Current();
  if (current != nullptr && current->Serves(this, stream)) {
    current->SizeFromSerializer(size);
    return;
  }
  internal::WithWriter(*this, stream,
                       [size](auto& writer) { writer.WriteSize(size); });
}

const StandardMessageCodec& StandardMessageCodec::GetInstance(
    const StandardCodecSerializer* serializer) {
  if (!serializer) serializer = &StandardCodecSerializer::GetInstance();
  // The lock costs nothing at the rate channels are set up and keeps a
  // request from another thread from corrupting the registry.
  static base::NoDestructor<std::mutex> mutex;
  static base::NoDestructor<std::map<const StandardCodecSerializer*,
                                     std::unique_ptr<StandardMessageCodec>>>
      codecs;
  std::lock_guard<std::mutex> lock(*mutex);
  std::unique_ptr<StandardMessageCodec>& codec = (*codecs)[serializer];
  if (!codec) codec.reset(new StandardMessageCodec(serializer));
  return *codec;
}

StandardMessageCodec::StandardMessageCodec(
    const StandardCodecSerializer* serializer)
    : serializer_(serializer) {}

std::unique_ptr<EncodableValue> StandardMessageCodec::DecodeMessageInternal(
    const uint8_t* message, size_t message_size) const {
  if (!message) return std::make_unique<EncodableValue>();
  ByteBufferStreamReader reader(message, message_size);
  // An extension may throw on a malformed custom body (a missing element, an
  // element of the wrong alternative); the message is then undecodable.
  try {
    return std::make_unique<EncodableValue>(serializer_->ReadValue(&reader));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Unable to decode message: %s\n", error.what());
  } catch (...) {
    std::fputs("Unable to decode message: unknown exception\n", stderr);
  }
  return nullptr;
}

std::unique_ptr<std::vector<uint8_t>>
StandardMessageCodec::EncodeMessageInternal(
    const EncodableValue& message) const {
  auto buffer = std::make_unique<std::vector<uint8_t>>();
  buffer->reserve(internal::InitialCapacity(message));
  ByteBufferStreamWriter writer(buffer.get());
  // A session for the whole message, so that a value refused anywhere in it
  // refuses the message.
  internal::ValueWriter<internal::VectorSink> session(*serializer_, &writer);
  session.WriteMessage(message);
  return buffer;
}

}  // namespace flutter
