#include "engine_client/encodable_value.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace flutter {

static_assert(std::is_nothrow_move_constructible_v<EncodableValue>,
              "vectors of values must move, not copy, when they grow");

namespace {

using Variant = internal::EncodableValueVariant;

constexpr size_t kListIndex = 10;
constexpr size_t kMapIndex = 11;

bool IsContainer(const EncodableValue& value) {
  return value.index() == kListIndex || value.index() == kMapIndex;
}

// Three-way result of a less-than comparison: 0 when neither is less (equal
// values, or a NaN against anything).
template <typename T>
int CompareByLess(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;
}

template <typename T>
int CompareSequences(const std::vector<T>& a, const std::vector<T>& b) {
  const size_t common = std::min(a.size(), b.size());
  for (size_t i = 0; i < common; ++i) {
    if (int result = CompareByLess(a[i], b[i])) return result;
  }
  return CompareByLess(a.size(), b.size());
}

int CompareBytes(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  const size_t common = std::min(a.size(), b.size());
  if (common != 0) {
    if (int result = std::memcmp(a.data(), b.data(), common)) {
      return result < 0 ? -1 : 1;
    }
  }
  return CompareByLess(a.size(), b.size());
}

// Whether the walk orders values (three-way) or only tests them for equality
// (0 for equal, non-zero otherwise).
enum class WalkMode { kOrder, kEquality };

// Compares two values of the same alternative that is neither a list nor a
// map.
template <WalkMode mode>
int CompareLeaves(const EncodableValue& a, const EncodableValue& b) {
  switch (a.index()) {
    case 0:
      return 0;
    case 1:
      return mode == WalkMode::kOrder
                 ? CompareByLess(std::get<bool>(a), std::get<bool>(b))
                 : std::get<bool>(a) != std::get<bool>(b);
    case 2:
      return mode == WalkMode::kOrder
                 ? CompareByLess(std::get<int32_t>(a), std::get<int32_t>(b))
                 : std::get<int32_t>(a) != std::get<int32_t>(b);
    case 3:
      return mode == WalkMode::kOrder
                 ? CompareByLess(std::get<int64_t>(a), std::get<int64_t>(b))
                 : std::get<int64_t>(a) != std::get<int64_t>(b);
    case 4:
      return mode == WalkMode::kOrder
                 ? CompareByLess(std::get<double>(a), std::get<double>(b))
                 : !(std::get<double>(a) == std::get<double>(b));
    case 5: {
      const auto& x = std::get<std::string>(a);
      const auto& y = std::get<std::string>(b);
      if (mode == WalkMode::kEquality) return x != y;
      const int result = x.compare(y);
      return result < 0 ? -1 : (result > 0 ? 1 : 0);
    }
    case 6: {
      const auto& x = std::get<std::vector<uint8_t>>(a);
      const auto& y = std::get<std::vector<uint8_t>>(b);
      return mode == WalkMode::kOrder ? CompareBytes(x, y) : x != y;
    }
    case 7: {
      const auto& x = std::get<std::vector<int32_t>>(a);
      const auto& y = std::get<std::vector<int32_t>>(b);
      return mode == WalkMode::kOrder ? CompareSequences(x, y) : x != y;
    }
    case 8: {
      const auto& x = std::get<std::vector<int64_t>>(a);
      const auto& y = std::get<std::vector<int64_t>>(b);
      return mode == WalkMode::kOrder ? CompareSequences(x, y) : x != y;
    }
    case 9: {
      const auto& x = std::get<std::vector<double>>(a);
      const auto& y = std::get<std::vector<double>>(b);
      return mode == WalkMode::kOrder ? CompareSequences(x, y) : x != y;
    }
    case 12: {
      const CustomValue* x = std::get_if<CustomValue>(&a);
      const CustomValue* y = std::get_if<CustomValue>(&b);
      if (x == y) return 0;
      if (mode == WalkMode::kEquality) return 1;
      return std::less<const CustomValue*>()(x, y) ? -1 : 1;
    }
    case 13: {
      const auto& x = std::get<std::vector<float>>(a);
      const auto& y = std::get<std::vector<float>>(b);
      return mode == WalkMode::kOrder ? CompareSequences(x, y) : x != y;
    }
    default:
      return 0;
  }
}

// One list or map being compared element by element. The pairs of a frame are
// compared in order; once they are exhausted without a difference, `tail` is
// the result of the frame (the order of the two lengths).
struct Frame {
  bool is_map = false;
  int tail = 0;
  // Lists.
  const ValueList* list_a = nullptr;
  const ValueList* list_b = nullptr;
  size_t next = 0;
  size_t common = 0;
  // Maps: entries are compared key first, then value.
  ValueMap::const_iterator map_a;
  ValueMap::const_iterator map_b;
  size_t entries_left = 0;
  bool value_next = false;

  // Sets the next pair to compare; false once the frame is exhausted.
  bool Next(const EncodableValue** a, const EncodableValue** b) {
    if (!is_map) {
      if (next == common) return false;
      *a = &(*list_a)[next];
      *b = &(*list_b)[next];
      ++next;
      return true;
    }
    if (!value_next) {
      if (entries_left == 0) return false;
      *a = &map_a->first;
      *b = &map_b->first;
      value_next = true;
      return true;
    }
    *a = &map_a->second;
    *b = &map_b->second;
    ++map_a;
    ++map_b;
    --entries_left;
    value_next = false;
    return true;
  }
};

// Compares `a` and `b` without descending into lists or maps; a list or map
// pair whose lengths already decide the result returns it, otherwise a frame
// for its elements is pushed and 0 returned.
template <WalkMode mode>
int CompareShallow(const EncodableValue& a, const EncodableValue& b,
                   std::vector<Frame>* frames) {
  if (a.index() != b.index()) {
    return a.index() < b.index() ? -1 : 1;
  }
  if (!IsContainer(a)) return CompareLeaves<mode>(a, b);
  Frame frame;
  size_t size_a;
  size_t size_b;
  if (a.index() == kListIndex) {
    frame.list_a = &std::get<ValueList>(a);
    frame.list_b = &std::get<ValueList>(b);
    size_a = frame.list_a->size();
    size_b = frame.list_b->size();
    frame.common = std::min(size_a, size_b);
  } else {
    frame.is_map = true;
    const auto& map_a = std::get<ValueMap>(a);
    const auto& map_b = std::get<ValueMap>(b);
    frame.map_a = map_a.begin();
    frame.map_b = map_b.begin();
    size_a = map_a.size();
    size_b = map_b.size();
    frame.entries_left = std::min(size_a, size_b);
  }
  if (mode == WalkMode::kEquality && size_a != size_b) return 1;
  frame.tail = CompareByLess(size_a, size_b);
  frames->push_back(frame);
  return 0;
}

// Depth-first walk over both values in lockstep: the first difference in walk
// order decides, which is the lexicographic order at every level.
template <WalkMode mode>
int Walk(const EncodableValue& a, const EncodableValue& b) {
  if (!IsContainer(a) || !IsContainer(b)) {
    if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
    return CompareLeaves<mode>(a, b);
  }
  std::vector<Frame> frames;
  int result = CompareShallow<mode>(a, b, &frames);
  while (result == 0) {
    const EncodableValue* x = nullptr;
    const EncodableValue* y = nullptr;
    while (!frames.empty() && !frames.back().Next(&x, &y)) {
      result = frames.back().tail;
      frames.pop_back();
      if (result != 0) return result;
    }
    if (frames.empty()) return 0;
    result = CompareShallow<mode>(*x, *y, &frames);
  }
  return result;
}

// Lists and maps are released recursively up to this depth; deeper content
// is moved to the outermost release on the thread and released from there.
constexpr int kMaxReleaseDepth = 128;

// Per-thread release state. Trivially destructible on purpose: the deferred
// content lives on the stack of the outermost release.
struct ReleaseState {
  int depth = 0;
  std::vector<Variant>* deferred = nullptr;
};

thread_local ReleaseState release_state;

void ClearContainer(Variant* value) {
  if (auto* list = std::get_if<ValueList>(value)) {
    list->clear();
  } else if (auto* map = std::get_if<ValueMap>(value)) {
    map->clear();
  }
}

}  // namespace

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  return Walk<WalkMode::kOrder>(a, b) < 0;
}

bool operator==(const EncodableValue& a, const EncodableValue& b) {
  return Walk<WalkMode::kEquality>(a, b) == 0;
}

void EncodableValue::ReleaseNestedContent() noexcept {
  ReleaseState& state = release_state;
  Variant& self = *this;
  if (state.depth >= kMaxReleaseDepth) {
    // Moving a vector or map moves its storage, not its elements.
    state.deferred->push_back(std::move(self));
    ClearContainer(&self);
    return;
  }
  if (state.depth > 0) {
    ++state.depth;
    ClearContainer(&self);
    --state.depth;
    return;
  }
  std::vector<Variant> deferred;
  state.deferred = &deferred;
  state.depth = 1;
  ClearContainer(&self);
  while (!deferred.empty()) {
    Variant item = std::move(deferred.back());
    deferred.pop_back();
    // `item` is released here, at depth 1, and may defer more content.
  }
  state.depth = 0;
  state.deferred = nullptr;
}

}  // namespace flutter
