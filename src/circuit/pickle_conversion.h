// What holds for every value while a tree becomes records: a memo reference
// stands for its entry's value (an entry met again while it is being
// converted is refused as recursive), a global is refused, an integer
// outside the signed 64-bit range is refused, values that no record uses are
// still walked whole under the same checks, and containers nest at most
// MAX_PICKLE_DEPTH deep.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "circuit/pickle_error.h"
#include "circuit/pickle_memo.h"
#include "circuit/pickle_value.h"

namespace kiosk {

// The words of an invalid-type message for the value found, e.g.
// "integer `5`", "string \"AND\"", "map". `plain` is no reference or global.
std::string describe_found(const PickleValue& plain);

class PickleConversion {
 public:
  explicit PickleConversion(PickleMemo& memo) : memo_(memo) {}

  // Refuses a global or an integer beyond 64 bits, resolves a reference, and
  // calls `convert` with the plain value `value` stands for (a Long then
  // fits in 64 bits). A reference's entry is
  // out of the memo while it is converted, and is read in place, not copied.
  template <typename Convert>
  bool resolve(const PickleValue& value, Convert&& convert);

  // Walks a value whose content is not used, refusing globals, big integers
  // and recursive references at every level as `resolve` does. Subtrees without references, globals
  // or big integers are skipped at once.
  bool walk_ignored(const PickleValue& value);

  // One more level of container nesting while it lives. False, with the
  // error recorded, past the bound; then the conversion ends.
  class Level {
   public:
    explicit Level(PickleConversion& conversion)
        : conversion_(conversion), entered_(conversion.enter()) {}
    ~Level() {
      if (entered_) --conversion_.depth_;
    }
    Level(const Level&) = delete;
    Level& operator=(const Level&) = delete;

    explicit operator bool() const { return entered_; }

   private:
    PickleConversion& conversion_;
    bool entered_;
  };

  // Each records the error and returns false.
  bool fail(PickleError error);
  bool fail_structure(std::string message);
  bool fail_invalid_type(const PickleValue& found, std::string_view expected);

  PickleError take_error() { return std::move(*error_); }

 private:
  bool enter();
  template <typename Convert>
  bool resolve_reference(uint32_t id, Convert& convert);
  bool walk_items(const PickleValue& plain);
  const std::vector<uint32_t>& items_to_walk(const PickleValue& container);

  PickleMemo& memo_;
  uint32_t depth_ = 0;
  std::optional<PickleError> error_;
  // Entries whose last use was converted; kept to the end so that the nodes
  // known to `walk_index_` stay where they are.
  std::vector<PickleValue> consumed_;
  // For large containers walked as ignored values: the items that need a
  // look. Built once per node, so a node reached through many references
  // costs its size once.
  std::unordered_map<const ContainerNode*, std::vector<uint32_t>> walk_index_;
};

template <typename Convert>
bool PickleConversion::resolve(const PickleValue& value, Convert&& convert) {
  switch (value.kind()) {
    case PickleKind::MemoRef: return resolve_reference(value.memo_id(), convert);
    case PickleKind::Global: return fail(PickleError::syntax(PickleErrorCode::UnresolvedGlobal));
    case PickleKind::Long:
      if (!value.long_fits()) return fail(PickleError::syntax_invalid_value("integer too large"));
      break;
    default: break;
  }
  return convert(value);
}

// A memo entry never holds a reference itself, so this recurses once.
template <typename Convert>
bool PickleConversion::resolve_reference(uint32_t id, Convert& convert) {
  std::optional<MemoEntry> entry = memo_.take(id);
  if (!entry) return fail(PickleError::syntax(PickleErrorCode::Recursive));
  if (!resolve(entry->value, convert)) return false;
  if (entry->uses > 1) {
    --entry->uses;
    memo_.put_back(id, std::move(*entry));
  } else {
    consumed_.push_back(std::move(entry->value));
  }
  return true;
}

}  // namespace kiosk
