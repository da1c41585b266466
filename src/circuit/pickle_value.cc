/*
 * Builds, grows, compares and frees the values of the tree. Small values are written straight into
 * the 16-byte handle, while longer texts and non-empty containers get a reference-counted node
 * from the node pool. Appending first obtains a node that no other handle shares, then moves the
 * items in and folds their depth and flags into the header, so both can be read later without
 * walking the subtree. The last handle to let go of a node destroys its items and returns the
 * block with the same byte count it was allocated with.
 */
#include "circuit/pickle_value.h"

#include <algorithm>
#include <charconv>
#include <new>

#include "circuit/pickle_node_pool.h"

namespace kiosk {
namespace {

// The pool picks its size class from this number, so allocation and release must both compute it
// from the node's current capacity. Three items need 16 + 3 * 16 = 64 bytes; 15 items give 256,
// the largest pooled block, and 16 items go to the heap.
size_t container_bytes(size_t capacity) {
  return sizeof(ContainerNode) + capacity * sizeof(PickleValue);
}

size_t text_bytes(size_t size) { return sizeof(TextNode) + size; }

// The item slots are raw memory until something is constructed or copied into them; `size` says
// how many are live. Depth starts at 1, the depth of an empty container. A capacity beyond 32 bits
// throws, since the header field would truncate it.
ContainerNode* new_container_node(size_t capacity) {
  if (capacity > UINT32_MAX) throw std::bad_alloc();
  auto* node = static_cast<ContainerNode*>(node_pool().allocate(container_bytes(capacity)));
  node->refs = 1;
  node->depth = 1;
  node->flags = 0;
  node->size = 0;
  node->capacity = static_cast<uint32_t>(capacity);
  return node;
}

const char* kind_word(PickleKind kind) {
  switch (kind) {
    case PickleKind::MemoRef: return "MemoRef";
    case PickleKind::Global: return "Global";
    case PickleKind::None: return "None";
    case PickleKind::Bool: return "Bool";
    case PickleKind::Int: return "Int";
    case PickleKind::Long: return "Long";
    case PickleKind::Float: return "Float";
    case PickleKind::Bytes: return "Bytes";
    case PickleKind::String: return "String";
    case PickleKind::List: return "List";
    case PickleKind::Tuple: return "Tuple";
    case PickleKind::Set: return "Set";
    case PickleKind::FrozenSet: return "FrozenSet";
    case PickleKind::Dict: return "Dict";
  }
  return "?";
}

const char* global_word(GlobalKind kind) {
  switch (kind) {
    case GlobalKind::Set: return "Set";
    case GlobalKind::Frozenset: return "Frozenset";
    case GlobalKind::Encode: return "Encode";
    case GlobalKind::Other: return "Other";
  }
  return "?";
}

}  // namespace

// Relies on the order of PickleKind: the containers come last, starting at List, and Dict is the
// final one.
bool is_container(PickleKind kind) { return kind >= PickleKind::List; }

bool is_sequence(PickleKind kind) {
  return kind >= PickleKind::List && kind <= PickleKind::FrozenSet;
}

PickleValue PickleValue::boolean(bool value) {
  PickleValue v;
  v.set_kind(PickleKind::Bool);
  v.raw_[1] = value ? 1 : 0;
  return v;
}

PickleValue PickleValue::integer(int64_t value) {
  PickleValue v;
  v.set_kind(PickleKind::Int);
  v.store(value);
  return v;
}

PickleValue PickleValue::long_integer(int64_t value) {
  PickleValue v;
  v.set_kind(PickleKind::Long);
  v.raw_[1] = 1;
  v.store(value);
  return v;
}

// Byte 1 stays 0, which is what long_fits() tests. The number itself is not kept.
PickleValue PickleValue::big_long() {
  PickleValue v;
  v.set_kind(PickleKind::Long);
  return v;
}

PickleValue PickleValue::floating(double value) {
  PickleValue v;
  v.set_kind(PickleKind::Float);
  v.store(value);
  return v;
}

PickleValue PickleValue::memo_ref(uint32_t id) {
  PickleValue v;
  v.set_kind(PickleKind::MemoRef);
  v.store(id);
  return v;
}

PickleValue PickleValue::global(GlobalKind kind) {
  PickleValue v;
  v.set_kind(PickleKind::Global);
  v.raw_[1] = static_cast<uint8_t>(kind);
  return v;
}

PickleValue PickleValue::text(PickleKind kind, std::string_view content) {
  PickleValue v;
  v.set_kind(kind);
  // An inline length is at most 14, so it cannot set the OWNS_NODE bit in the same byte.
  if (content.size() <= INLINE_TEXT) {
    v.raw_[1] = static_cast<uint8_t>(content.size());
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!content.empty()) std::memcpy(v.raw_ + 2, content.data(), content.size());
    return v;
  }
  auto* node = static_cast<TextNode*>(node_pool().allocate(text_bytes(content.size())));
  node->refs = 1;
  node->size = content.size();
  std::memcpy(node->bytes(), content.data(), content.size());
  v.raw_[1] = OWNS_NODE;
  v.store(node);
  return v;
}

PickleValue PickleValue::bytes(std::string_view content) {
  return text(PickleKind::Bytes, content);
}

PickleValue PickleValue::string(std::string_view utf8) { return text(PickleKind::String, utf8); }

PickleValue PickleValue::empty(PickleKind container) {
  PickleValue v;
  v.set_kind(container);
  return v;
}

PickleValue PickleValue::collect(PickleKind container, PickleValue* first, size_t count) {
  PickleValue v = empty(container);
  if (count == 0) return v;
  // Sized exactly, so append_moved finds an unshared node with enough room and allocates nothing
  // more.
  ContainerNode* node = new_container_node(count);
  v.raw_[1] = OWNS_NODE;
  v.store(node);
  v.append_moved(first, count);
  return v;
}

// An inline text is viewed inside the handle itself, so the view ends when that handle is moved,
// changed or destroyed.
std::string_view PickleValue::text() const {
  if (owns_node()) return {text_node()->bytes(), text_node()->size};
  return {reinterpret_cast<const char*>(raw_ + 2), raw_[1]};
}

std::span<const PickleValue> PickleValue::items() const {
  ContainerNode* n = node();
  if (n == nullptr) return {};
  return {n->items(), n->size};
}

uint32_t PickleValue::depth() const {
  if (!is_container(kind())) return 0;
  ContainerNode* n = node();
  // An empty container has no node but still counts as one level: a list holding an empty list has
  // depth 2.
  return n == nullptr ? 1 : n->depth;
}

uint8_t PickleValue::flags() const {
  switch (kind()) {
    case PickleKind::MemoRef: return HOLDS_MEMO_REF;
    case PickleKind::Global: return HOLDS_GLOBAL;
    case PickleKind::Long: return long_fits() ? 0 : HOLDS_BIG_LONG;
    default: break;
  }
  ContainerNode* n = node();
  return n == nullptr ? 0 : n->flags;
}

// Makes the node this handle's own with room for `extra` more items: a
// shared node is cloned with exactly that room (its items shared, not
// copied deeply), a full one grows by doubling.
ContainerNode* PickleValue::writable_node(size_t extra) {
  ContainerNode* n = node();
  if (n == nullptr) {
    n = new_container_node(extra);
    raw_[1] = OWNS_NODE;
    store(n);
    return n;
  }
  size_t needed = size_t{n->size} + extra;
  if (n->refs == 1 && needed <= n->capacity) return n;
  // Doubling keeps repeated appends cheap: a full node of 4 items asked for one more gets max(5,
  // 8) = 8 slots, and asked for five more gets 9.
  if (n->refs == 1) {
    // The items move bitwise, in place where the heap can grow the block.
    size_t capacity = std::max(needed, size_t{n->capacity} * 2);
    if (capacity > UINT32_MAX) throw std::bad_alloc();
    auto* grown = static_cast<ContainerNode*>(
        node_pool().reallocate(n, container_bytes(n->capacity), container_bytes(capacity)));
    grown->capacity = static_cast<uint32_t>(capacity);
    // The block may have moved and the old address may be gone, so the handle must take the new
    // one.
    store(grown);
    return grown;
  }
  ContainerNode* grown = new_container_node(needed);
  grown->depth = n->depth;
  grown->flags = n->flags;
  grown->size = n->size;
  // The slots are raw, so each item is copy-constructed in place, which also raises the count of
  // any node it owns.
  for (uint32_t i = 0; i < n->size; ++i) new (grown->items() + i) PickleValue(n->items()[i]);
  // Cannot reach zero here, because this branch runs only when another handle shares the node.
  --n->refs;
  store(grown);
  return grown;
}

// The source items must not lie in this container's own node, which writable_node may move.
// Afterwards each source handle is None.
void PickleValue::append_moved(PickleValue* first, size_t count) {
  if (count == 0) return;
  ContainerNode* n = writable_node(count);
  uint32_t depth = n->depth;
  uint8_t flags = n->flags;
  PickleValue* out = n->items() + n->size;
  for (size_t i = 0; i < count; ++i) {
    PickleValue& item = first[i];
    // Other kinds have depth 0 and would contribute 1, which the node already has, so the call is
    // skipped for them.
    if (item.raw_[0] >= static_cast<uint8_t>(PickleKind::List)) {
      depth = std::max(depth, item.depth() + 1);
    }
    flags |= item.flags();
    // The bits carry ownership along without touching the count; resetting the source to None
    // keeps its destructor from releasing the same node.
    std::memcpy(static_cast<void*>(out + i), item.raw_, sizeof item.raw_);
    item.raw_[0] = static_cast<uint8_t>(PickleKind::None);
    item.raw_[1] = 0;
  }
  n->size += static_cast<uint32_t>(count);
  // Clamped, because the field has 16 bits and a wrapped depth would look shallow.
  n->depth = static_cast<uint16_t>(std::min<uint32_t>(depth, UINT16_MAX));
  n->flags = flags;
}

// Call only on a handle that owns a node. Destroying the items can recurse into their own nodes,
// which is why nesting depth must stay bounded.
void PickleValue::release() {
  if (is_container(kind())) {
    ContainerNode* n = load<ContainerNode*>();
    if (--n->refs != 0) return;
    for (uint32_t i = 0; i < n->size; ++i) n->items()[i].~PickleValue();
    node_pool().release(n, container_bytes(n->capacity));
    return;
  }
  TextNode* t = text_node();
  if (--t->refs != 0) return;
  node_pool().release(t, text_bytes(t->size));
}

std::string PickleValue::render() const {
  std::string out = kind_word(kind());
  switch (kind()) {
    case PickleKind::MemoRef: return out + '(' + std::to_string(memo_id()) + ')';
    case PickleKind::Global: return out + '(' + global_word(global_kind()) + ')';
    case PickleKind::Bool: return out + (as_bool() ? "(true)" : "(false)");
    case PickleKind::Int: return out + '(' + std::to_string(as_int()) + ')';
    case PickleKind::Long:
      return out + '(' + (long_fits() ? std::to_string(as_int()) : "out of range") + ')';
    case PickleKind::Float: {
      char digits[32];
      // to_chars writes no terminator, so the string is built from the range up to `end`.
      auto end = std::to_chars(digits, digits + sizeof digits, as_float()).ptr;
      return out + '(' + std::string(digits, end) + ')';
    }
    case PickleKind::Bytes:
    case PickleKind::String: return out + "(len " + std::to_string(text().size()) + ')';
    // Pairs are stored flat, so 6 items are 3 entries.
    case PickleKind::Dict: return out + "(len " + std::to_string(size() / 2) + ')';
    case PickleKind::None: return out;
    default: return out + "(len " + std::to_string(size()) + ')';
  }
}

bool operator==(const PickleValue& a, const PickleValue& b) {
  // Int 1 and Long 1 therefore differ, as do a list and a tuple with the same items.
  if (a.kind() != b.kind()) return false;
  switch (a.kind()) {
    case PickleKind::None: return true;
    case PickleKind::MemoRef: return a.memo_id() == b.memo_id();
    case PickleKind::Global: return a.global_kind() == b.global_kind();
    case PickleKind::Bool: return a.as_bool() == b.as_bool();
    case PickleKind::Int: return a.as_int() == b.as_int();
    case PickleKind::Long:
      // Two Longs outside the 64-bit range compare equal whatever their numbers were, since those
      // are not stored.
      return a.long_fits() == b.long_fits() && (!a.long_fits() || a.as_int() == b.as_int());
    case PickleKind::Float: {
      double x = a.as_float(), y = b.as_float();
      // Compares bits, not numbers: a NaN equals one with the same bits, and 0.0 differs from
      // -0.0.
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case PickleKind::Bytes:
    case PickleKind::String: return a.text() == b.text();
    // Compares in stored order, recursing into nested items; sets and dicts with the same content
    // in another order are unequal.
    default: return std::ranges::equal(a.items(), b.items());
  }
}

}  // namespace kiosk
