#include "engine_client/standard_codec.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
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

// Where a value lies: its depth, and how many custom values that are not list
// or map elements hold it (which only the reader counts).
struct Level {
  int depth = 0;
  int chain = 0;

  // Of an element of a list or map at this level, and of the body of a
  // custom value that is such an element.
  Level Element() const { return {depth + 1, chain}; }
  // Of the body of any other custom value at this level.
  Level Chained() const { return {depth, chain + 1}; }
};

void ReportTooDeep(const char* where) {
  std::fprintf(stderr, "Nesting too deep in StandardCodecSerializer::%s\n",
               where);
}

// Whether the reader refuses a value under `tag` at `level` (after the
// failure line).
bool RefusedOnReading(uint8_t tag, Level level) {
  if (IsFlatTag(tag)) return false;
  if (level.chain >= kMaxDepth) {
    ReportTooDeep("ReadValue");
    return true;
  }
  if (IsStandardTag(tag) && level.depth >= kMaxDepth) {
    ReportTooDeep("ReadValueOfType");
    return true;
  }
  return false;
}

// Whether the writer refuses `value` at `depth` (after the failure line).
bool RefusedOnWriting(const EncodableValue& value, int depth) {
  if (depth < kMaxDepth) return false;
  if (value.index() != kListIndex && value.index() != kMapIndex) return false;
  ReportTooDeep("WriteValue");
  return true;
}

// ---- What the codec learns about a serializer ---------------------------

// The standard tags (reading) or alternatives (writing) that the serializer
// hands straight back to the standard code, as known at the start of a
// session and learned during it (and then recorded for its class in
// `learned`, when not null).
class PassedThrough {
 public:
  PassedThrough(uint32_t kinds, std::atomic<uint32_t>* learned)
      : learned_(learned) {
    for (size_t kind = 0; kind < kKinds; ++kind) {
      if ((kinds >> kind & 1) != 0) Mark(kind);
    }
  }

  bool Has(size_t kind) const { return kind < kKinds && passed_[kind] != 0; }
  // Whether `tag` is passed and holds no further values.
  bool HasFlatTag(uint8_t tag) const { return flat_tags_[tag] != 0; }

  void Set(size_t kind) {
    if (kind >= kKinds) return;
    Mark(kind);
    if (learned_ != nullptr) {
      learned_->fetch_or(uint32_t{1} << kind, std::memory_order_relaxed);
    }
  }

 private:
  // The standard tags of values that hold no others: 0 to 11, and 14.
  static constexpr uint32_t kFlatTags = 0x4fffu;
  static_assert((kFlatTags >> kListTag & 1) == 0 &&
                (kFlatTags >> kMapTag & 1) == 0 &&
                kFlatTags >> (kFloat32ListTag + 1) == 0);
  static constexpr size_t kKinds = kFloat32ListTag + 1;

  void Mark(size_t kind) {
    passed_[kind] = 1;
    if ((kFlatTags >> kind & 1) != 0) flat_tags_[kind] = 1;
  }

  std::atomic<uint32_t>* const learned_;
  uint8_t passed_[kKinds] = {};
  // Indexed by any tag, so that the loops over elements test a byte.
  uint8_t flat_tags_[256] = {};
};

// What the codec learned about each serializer class it met: the standard
// tags (reading) and alternatives (writing) that its objects hand straight
// back. Serializers are stateless, so what one object of a class does, all
// do. Shared by all threads; a class beyond the table's room is learned anew
// in each session. Classes are told apart by the address of their type
// identity: a second identity of one class (in another module) only gets an
// entry of its own.
class LearnedClasses {
 public:
  struct Entry {
    std::atomic<const std::type_info*> type{nullptr};
    std::atomic<uint32_t> tags{0};
    std::atomic<uint32_t> alternatives{0};
  };

  static LearnedClasses& Get() {
    static base::NoDestructor<LearnedClasses> classes;
    return *classes;
  }

  // The entry of `serializer`'s class, or null when the table is full.
  Entry* Find(const StandardCodecSerializer& serializer) {
    const std::type_info* const type = &typeid(serializer);
    for (Entry& entry : entries_) {
      const std::type_info* held = entry.type.load(std::memory_order_acquire);
      if (held == nullptr && entry.type.compare_exchange_strong(
                                 held, type, std::memory_order_acq_rel)) {
        return &entry;
      }
      if (held == type) return &entry;
    }
    return nullptr;
  }

 private:
  Entry entries_[16];
};

// The standard tags and alternatives, a bit for each.
constexpr uint32_t kStandardTags = (uint32_t{1} << (kFloat32ListTag + 1)) - 1;
constexpr uint32_t kStandardAlternatives =
    ((uint32_t{1} << (kFloat32ListIndex + 1)) - 1) &
    ~(uint32_t{1} << kCustomIndex);

// What the codec knows of `serializer` at the start of a session, reading
// standard tags or writing standard alternatives: the standard serializer
// itself hands every one straight back (its virtual operations are the
// standard code; custom values it writes as null with a line, which the
// codec leaves to it); of another class, what the codec learned before.
PassedThrough Known(const StandardCodecSerializer& serializer, bool reading) {
  if (&typeid(serializer) == &typeid(StandardCodecSerializer)) {
    return PassedThrough(reading ? kStandardTags : kStandardAlternatives,
                         nullptr);
  }
  LearnedClasses::Entry* const entry = LearnedClasses::Get().Find(serializer);
  if (entry == nullptr) return PassedThrough(0, nullptr);
  std::atomic<uint32_t>& learned = reading ? entry->tags : entry->alternatives;
  return PassedThrough(learned.load(std::memory_order_relaxed), &learned);
}

// Enough of a value to tell whether a serializer returned the value the
// standard code read for it, or another: numbers and short strings by
// content, other contents by the storage they own, which moves with them.
struct Fingerprint {
  size_t index = 0;
  size_t size = 0;
  const void* storage = nullptr;
  uint8_t content[16] = {};

  static Fingerprint Of(const EncodableValue& value) {
    Fingerprint print;
    print.index = value.index();
    switch (value.index()) {
      case kBoolIndex:
        print.content[0] = *std::get_if<bool>(&value) ? 1 : 0;
        break;
      case kInt32Index:
        std::memcpy(print.content, std::get_if<int32_t>(&value), 4);
        break;
      case kInt64Index:
        std::memcpy(print.content, std::get_if<int64_t>(&value), 8);
        break;
      case kDoubleIndex:
        std::memcpy(print.content, std::get_if<double>(&value), 8);
        break;
      case kStringIndex: {
        const std::string& text = *std::get_if<std::string>(&value);
        print.size = text.size();
        if (text.size() <= sizeof print.content) {
          std::memcpy(print.content, text.data(), text.size());
        } else {
          print.storage = text.data();
        }
        break;
      }
      case kMapIndex: {
        const ValueMap& map = *std::get_if<ValueMap>(&value);
        print.size = map.size();
        if (!map.empty()) print.storage = &*map.begin();
        break;
      }
      case kCustomIndex:
        print.storage = &std::get_if<CustomValue>(&value)->value();
        break;
      case kNullIndex:
        break;
      default:
        std::visit(
            [&print](const auto& held) {
              using Held = std::decay_t<decltype(held)>;
              if constexpr (std::is_same_v<Held, ValueList> ||
                            std::is_same_v<Held, std::vector<uint8_t>> ||
                            std::is_same_v<Held, std::vector<int32_t>> ||
                            std::is_same_v<Held, std::vector<int64_t>> ||
                            std::is_same_v<Held, std::vector<double>> ||
                            std::is_same_v<Held, std::vector<float>>) {
                print.size = held.size();
                print.storage = held.data();
              }
            },
            static_cast<const EncodableValue::super&>(value));
        break;
    }
    return print;
  }

  bool operator==(const Fingerprint& other) const {
    return index == other.index && size == other.size &&
           storage == other.storage &&
           std::memcmp(content, other.content, sizeof content) == 0;
  }
};

// `object` as a T when its dynamic type is exactly T, else null. The type
// identities are compared by address: a second copy of T's identity (in
// another module) only sends the object down the general path, which gives
// the same result.
template <typename T, typename Base>
T* ExactlyOf(Base* object) {
  return &typeid(*object) == &typeid(T) ? static_cast<T*>(object) : nullptr;
}

// ---- Reading --------------------------------------------------------------

// ---- Sessions, for reading and writing alike --------------------------------

// A value that a session handed to the serializer's virtual operation, while
// that call runs.
struct DispatchState {
  // Whether the serializer came back into the session, and whether its first
  // and only call back handed the value straight to the standard code.
  bool entered = false;
  bool passed = false;

  // Notes a call back; returns whether it passes the value straight back
  // (`same`, and the first call).
  bool Enter(bool same) {
    passed = same && !entered;
    entered = true;
    return passed;
  }
};

// One read or write of a serializer on one stream. The serializer's calls
// back into the standard code during its virtual operations come back to the
// innermost session of the thread that serves them.
template <typename Self, typename Stream, typename Dispatch>
class Session {
 public:
  Session(const StandardCodecSerializer& serializer, Stream* stream)
      : serializer_(serializer), stream_(stream), outer_(current_) {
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

  // Takes the position back from the stream for a call back from the
  // serializer, and hands it over again when the call returns.
  template <typename Position>
  class Reentry {
   public:
    explicit Reentry(Position& position) : position_(position) {
      position_.Reacquire();
    }
    ~Reentry() { position_.Release(); }

    Reentry(const Reentry&) = delete;
    Reentry& operator=(const Reentry&) = delete;

   private:
    Position& position_;
  };

  const StandardCodecSerializer& serializer_;
  Stream* const stream_;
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
  // What the standard reading gave when the tag was passed straight back.
  Fingerprint read;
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

// The standard reading, once, over a cursor of either kind. Each list or map
// reads through a cursor of its own, a copy that it hands back at its end;
// the session's cursor serves its first value and the serializer's calls
// back.
template <typename Cursor>
class ValueReader final : public ReadSession {
 public:
  ValueReader(const StandardCodecSerializer& serializer,
              ByteStreamReader* stream, Level level)
      : ReadSession(serializer, stream),
        cursor_(stream, &fill_),
        level_(level),
        passed_(Known(serializer, /*reading=*/true)) {}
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
    dispatch_->Enter(false);
    return ReadTagged(cursor_, cursor_.Byte(), dispatch_->body,
                      /*element=*/false);
  }

  EncodableValue BodyFromSerializer(uint8_t type) override {
    Reentry<Cursor> reentry(cursor_);
    ReadDispatch& dispatch = *dispatch_;
    if (!dispatch.Enter(type == dispatch.tag)) {
      // A body whose tag the serializer read itself.
      if (RefusedOnReading(type, dispatch.body)) return EncodableValue();
      return ReadBody(cursor_, type, dispatch.body);
    }
    EncodableValue value = ReadBody(cursor_, type, dispatch.level);
    dispatch.read = Fingerprint::Of(value);
    return value;
  }

  size_t SizeFromSerializer() override {
    Reentry<Cursor> reentry(cursor_);
    dispatch_->Enter(false);
    return ReadSizeFrom(cursor_);
  }

 private:
  // A value under `tag` at `level`, an element of a list or map or not: read
  // here when the serializer hands the tag straight back, else by its
  // virtual ReadValueOfType.
  EncodableValue ReadTagged(Cursor& c, uint8_t tag, Level level, bool element) {
    if (RefusedOnReading(tag, level)) return EncodableValue();
    if (passed_.Has(tag)) return ReadBody(c, tag, level);
    return Dispatch(c, tag, level, element ? level.Element() : level.Chained());
  }

  EncodableValue Dispatch(Cursor& c, uint8_t tag, Level level, Level body) {
    ReadDispatch dispatch;
    dispatch.tag = tag;
    dispatch.level = level;
    dispatch.body = body;
    EncodableValue value = [&] {
      DispatchScope<Cursor> scope(*this, c, &dispatch);
      return Dispatcher::ReadValueOfType(serializer_, tag, stream_);
    }();
    if (dispatch.passed && IsStandardTag(tag) &&
        dispatch.read == Fingerprint::Of(value)) {
      passed_.Set(tag);
    }
    return value;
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
      if (passed_.HasFlatTag(tag)) {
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
    // Entries read since the last tag that was surely read (from a reader
    // that cannot tell its size); dropped if the end is found.
    std::vector<std::pair<EncodableValue, EncodableValue>> unsure;
    uint8_t tag;
    size_t elements = 0;
    for (size_t i = 0; i < count && tags.Next(&tag, elements); ++i) {
      EncodableValue key = ReadTagged(c, tag, element, /*element=*/true);
      if (!tags.NextValue(&tag, ++elements)) break;
      EncodableValue value = ReadTagged(c, tag, element, /*element=*/true);
      ++elements;
      if (!tags.AllSure()) {
        unsure.emplace_back(std::move(key), std::move(value));
        continue;
      }
      for (auto& entry : unsure) {
        map.try_emplace(std::move(entry.first), std::move(entry.second));
      }
      unsure.clear();
      map.try_emplace(std::move(key), std::move(value));
    }
    if (!tags.EndFound()) {
      for (auto& entry : unsure) {
        map.try_emplace(std::move(entry.first), std::move(entry.second));
      }
    }
    return map;
  }

  // Before cursor_, which refers to it.
  std::optional<SecretFill> fill_;
  Cursor cursor_;
  // Of the session's first value.
  const Level level_;
  PassedThrough passed_;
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

// The standard writing, once, over a sink of either kind. Each list or map
// writes through a sink of its own, a copy that it hands back at its end; the
// session's sink serves its first value and the serializer's calls back.
template <typename Sink>
class ValueWriter final : public WriteSession {
 public:
  ValueWriter(const StandardCodecSerializer& serializer,
              ByteStreamWriter* stream)
      : WriteSession(serializer, stream),
        sink_(Sink::Open(stream)),
        passed_(Known(serializer, /*reading=*/false)) {}
  ~ValueWriter() override { sink_.Close(); }

  void WriteValue(const EncodableValue& value, int depth) {
    WriteValue(sink_, value, depth);
  }
  void WriteSize(size_t size) { WriteSizeTo(sink_, size); }

  // `value` through the serializer's virtual WriteValue, as the message's
  // value (or one that no list or map holds).
  void WriteThroughSerializer(const EncodableValue& value) {
    Dispatch(sink_, value, 0, 0);
  }

  void ValueFromSerializer(const EncodableValue& value) override {
    Reentry<Sink> reentry(sink_);
    const bool passed = dispatch_->Enter(&value == dispatch_->value);
    WriteValue(sink_, value, passed ? dispatch_->depth : dispatch_->body_depth);
  }

  void SizeFromSerializer(size_t size) override {
    Reentry<Sink> reentry(sink_);
    dispatch_->Enter(false);
    WriteSizeTo(sink_, size);
  }

 private:
  // The content of `value`, which holds alternative `index`.
  template <size_t index>
  static const auto& Content(const EncodableValue& value) {
    return *std::get_if<index>(&value);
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
    if (RefusedOnWriting(value, depth)) {
      outer.Byte(kNullTag);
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

  // A list's or map's element at `depth`: written here when the serializer
  // hands its alternative straight back, else by its virtual WriteValue.
  VELMO_ALWAYS_INLINE void WriteElement(Sink& s, const EncodableValue& element,
                                        int depth) {
    if (passed_.Has(element.index())) {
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
    {
      DispatchScope<Sink> scope(*this, s, &dispatch);
      serializer_.WriteValue(value, stream_);
    }
    if (dispatch.passed && value.index() != kCustomIndex) {
      passed_.Set(value.index());
    }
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
  PassedThrough passed_;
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
  // A session for the whole message, so that what the codec learns about the
  // serializer holds for all of it.
  internal::ValueWriter<internal::VectorSink> session(*serializer_, &writer);
  session.WriteThroughSerializer(message);
  return buffer;
}

}  // namespace flutter
