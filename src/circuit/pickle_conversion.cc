/*
 * Holds the parts of the conversion that need no template: the nesting count, the recorded error
 * and the walk through unused values. walk_ignored resolves a value and hands the plain result to
 * walk_items, which calls walk_ignored again for its items. False means that the error is already
 * recorded, so callers just pass it up.
 */
#include "circuit/pickle_conversion.h"

#include "base/quote.h"
#include "circuit/float_text.h"

namespace kiosk {
namespace {

// Containers up to this size are scanned directly, larger ones through
// their index of items to walk.
constexpr size_t SCAN_LIMIT = 16;

}  // namespace

std::string describe_found(const PickleValue& plain) {
  switch (plain.kind()) {
    case PickleKind::None: return "unit value";
    case PickleKind::Bool: return plain.as_bool() ? "boolean `true`" : "boolean `false`";
    case PickleKind::Int:
    case PickleKind::Long: return "integer `" + std::to_string(plain.as_int()) + "`";
    case PickleKind::Float: return "floating point `" + float_text(plain.as_float()) + "`";
    case PickleKind::Bytes: return "byte array";
    case PickleKind::String: return "string " + quote_text(plain.text());
    case PickleKind::Dict: return "map";
    case PickleKind::List:
    case PickleKind::Tuple:
    case PickleKind::Set:
    case PickleKind::FrozenSet: return "sequence";
    case PickleKind::MemoRef:
    case PickleKind::Global: break;
  }
  return plain.render();
}

bool PickleConversion::enter() {
  // A refused level leaves depth_ raised, because Level lowers it only when it was entered; the
  // conversion has to end there.
  if (++depth_ > MAX_PICKLE_DEPTH) {
    return fail(PickleError::syntax(PickleErrorCode::NestingTooDeep));
  }
  return true;
}

bool PickleConversion::fail(PickleError error) {
  error_ = std::move(error);
  return false;
}

bool PickleConversion::fail_structure(std::string message) {
  return fail(PickleError::structure(std::move(message)));
}

bool PickleConversion::fail_invalid_type(const PickleValue& found, std::string_view expected) {
  std::string message = "invalid type: " + describe_found(found) + ", expected ";
  message += expected;
  return fail_structure(std::move(message));
}

bool PickleConversion::walk_ignored(const PickleValue& value) {
  if (value.flags() == 0) return true;
  return resolve(value, [this](const PickleValue& plain) { return walk_items(plain); });
}

bool PickleConversion::walk_items(const PickleValue& plain) {
  // The flags are tested again because walk_ignored may have seen only a reference; the container
  // it stands for has its own.
  if (!is_container(plain.kind()) || plain.flags() == 0) return true;
  Level level(*this);
  if (!level) return false;
  std::span<const PickleValue> items = plain.items();
  if (items.size() <= SCAN_LIMIT) {
    for (const PickleValue& item : items) {
      if (!walk_ignored(item)) return false;
    }
  } else {
    // Deeper walks may add to walk_index_ while this list is in use; an unordered_map keeps
    // references to its elements valid when it rehashes.
    for (uint32_t index : items_to_walk(plain)) {
      if (!walk_ignored(items[index])) return false;
    }
  }
  return true;
}

const std::vector<uint32_t>& PickleConversion::items_to_walk(const PickleValue& container) {
  auto [it, inserted] = walk_index_.try_emplace(container.container_node());
  if (inserted) {
    std::span<const PickleValue> items = container.items();
    for (size_t i = 0; i < items.size(); ++i) {
      // Twenty items with flags set only at 3 and 7 give the list 3, 7.
      if (items[i].flags() != 0) it->second.push_back(static_cast<uint32_t>(i));
    }
  }
  return it->second;
}

}  // namespace kiosk
