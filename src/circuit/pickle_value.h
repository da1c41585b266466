// PickleValue: one node of the value tree that a pickle stream builds. A
// 16-byte handle; texts and containers live in shared, copy-on-write nodes.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

namespace kiosk {

enum class PickleKind : uint8_t {
  MemoRef,
  Global,
  None,
  Bool,
  Int,
  Long,
  Float,
  Bytes,
  String,
  List,
  Tuple,
  Set,
  FrozenSet,
  Dict,
};

enum class GlobalKind : uint8_t { Set, Frozenset, Encode, Other };

// The deepest container nesting a tree may have; a real circuit nests about
// four levels. Every walk over a tree recurses at most this deep.
inline constexpr uint32_t MAX_PICKLE_DEPTH = 1000;

// What a subtree holds that a conversion must look at: memo references,
// globals and integers outside the signed 64-bit range.
inline constexpr uint8_t HOLDS_MEMO_REF = 1;
inline constexpr uint8_t HOLDS_GLOBAL = 2;
inline constexpr uint8_t HOLDS_BIG_LONG = 4;

bool is_container(PickleKind kind);
// List, Tuple, Set or FrozenSet.
bool is_sequence(PickleKind kind);

class PickleValue;

// The shared storage of a text of more than INLINE_TEXT bytes.
struct TextNode {
  uint32_t refs;
  uint64_t size;
  char* bytes() { return reinterpret_cast<char*>(this + 1); }
};

// The shared storage of a container; a dict keeps its pairs flat, key
// before value. Items follow the header.
struct ContainerNode {
  uint32_t refs;
  uint16_t depth;  // 1 + the deepest item's depth
  uint8_t flags;   // HOLDS_* of all items
  uint32_t size;
  uint32_t capacity;
  PickleValue* items() { return reinterpret_cast<PickleValue*>(this + 1); }
};

class alignas(8) PickleValue {
 public:
  static constexpr size_t INLINE_TEXT = 14;

  PickleValue() { set_kind(PickleKind::None); }
  PickleValue(const PickleValue& other) {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    if (owns_node()) ++*ref_count();
  }
  PickleValue(PickleValue&& other) noexcept {
    std::memcpy(raw_, other.raw_, sizeof raw_);
    other.raw_[0] = static_cast<uint8_t>(PickleKind::None);
    other.raw_[1] = 0;
  }
  PickleValue& operator=(const PickleValue& other) {
    PickleValue copy(other);
    swap(copy);
    return *this;
  }
  PickleValue& operator=(PickleValue&& other) noexcept {
    PickleValue moved(std::move(other));
    swap(moved);
    return *this;
  }
  ~PickleValue() {
    if (owns_node()) release();
  }
  void swap(PickleValue& other) noexcept {
    unsigned char held[16];
    std::memcpy(held, raw_, sizeof raw_);
    std::memcpy(raw_, other.raw_, sizeof raw_);
    std::memcpy(other.raw_, held, sizeof raw_);
  }

  static PickleValue none() { return PickleValue(); }
  static PickleValue boolean(bool value);
  static PickleValue integer(int64_t value);
  // A Long within the signed 64-bit range, and one outside it.
  static PickleValue long_integer(int64_t value);
  static PickleValue big_long();
  static PickleValue floating(double value);
  static PickleValue memo_ref(uint32_t id);
  static PickleValue global(GlobalKind kind);
  static PickleValue bytes(std::string_view content);
  // `utf8` must be valid UTF-8.
  static PickleValue string(std::string_view utf8);
  static PickleValue empty(PickleKind container);
  // A container of `count` items moved from `first`; a dict takes them as
  // key, value, key, value. The caller keeps the depth within the bound.
  static PickleValue collect(PickleKind container, PickleValue* first, size_t count);

  // The same items under another container kind, sharing the node.
  PickleValue with_kind(PickleKind container) const {
    PickleValue copy(*this);
    copy.raw_[0] = static_cast<uint8_t>(container);
    return copy;
  }

  PickleKind kind() const { return static_cast<PickleKind>(raw_[0]); }
  bool as_bool() const { return raw_[1] != 0; }
  // Int, and Long when `long_fits()`.
  int64_t as_int() const { return load<int64_t>(); }
  bool long_fits() const { return raw_[1] != 0; }
  double as_float() const { return load<double>(); }
  uint32_t memo_id() const { return load<uint32_t>(); }
  GlobalKind global_kind() const { return static_cast<GlobalKind>(raw_[1]); }
  // The content of Bytes and String.
  std::string_view text() const;
  // The items of a container (a dict's flat pairs).
  std::span<const PickleValue> items() const;
  size_t size() const { return node() == nullptr ? 0 : node()->size; }
  // Containers count 1 + their deepest item, everything else 0.
  uint32_t depth() const;
  // HOLDS_* of this value and everything inside it.
  uint8_t flags() const;
  // The shared node of a container, or null; identifies shared subtrees.
  const ContainerNode* container_node() const { return node(); }

  // Moves `count` items from `first` to the end of a container (a dict takes
  // them as key, value, ...), unsharing its node first. The caller keeps the
  // depth within the bound.
  void append_moved(PickleValue* first, size_t count);

  // A short rendering for error descriptions, e.g. "Dict(len 0)".
  std::string render() const;

 private:
  static constexpr uint8_t OWNS_NODE = 0x80;

  bool owns_node() const { return (raw_[1] & OWNS_NODE) != 0; }
  void set_kind(PickleKind kind) {
    std::memset(raw_, 0, sizeof raw_);
    raw_[0] = static_cast<uint8_t>(kind);
  }
  template <typename T>
  T load() const {
    T value;
    std::memcpy(&value, raw_ + 8, sizeof value);
    return value;
  }
  template <typename T>
  void store(T value) {
    std::memcpy(raw_ + 8, &value, sizeof value);
  }
  uint32_t* ref_count() const { return load<uint32_t*>(); }
  ContainerNode* node() const {
    return is_container(kind()) && owns_node() ? load<ContainerNode*>() : nullptr;
  }
  TextNode* text_node() const { return load<TextNode*>(); }
  void release();
  ContainerNode* writable_node(size_t extra);
  static PickleValue text(PickleKind kind, std::string_view content);

  // The 16 bytes of a handle:
  //   raw_[0]      the PickleKind.
  //   raw_[1]      Bool: 0 or 1. Long: 1 when the value fits in 64 bits.
  //                Global: the GlobalKind. Bytes and String of up to
  //                INLINE_TEXT bytes: their length. OWNS_NODE (0x80), alone:
  //                the handle holds one counted reference to a TextNode
  //                (Bytes, String) or ContainerNode (containers); an empty
  //                container has no node and 0 here.
  //   raw_[2..15]  the bytes of an inline text.
  //   raw_[8..15]  Int and Long: int64_t; Float: double; MemoRef: the
  //                uint32_t id; with OWNS_NODE: the node's pointer.
  unsigned char raw_[16];
};

static_assert(sizeof(PickleValue) == 16);
static_assert(sizeof(ContainerNode) == 16);
static_assert(sizeof(TextNode) == 16);

// Deep equality (memo references compare by id), for tests and tools.
bool operator==(const PickleValue& a, const PickleValue& b);

}  // namespace kiosk
