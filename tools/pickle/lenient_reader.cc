#include "pickle/lenient_reader.h"

#include <optional>
#include <unordered_map>
#include <vector>

#include "circuit/circuit_pickle.h"
#include "circuit/pickle_machine.h"
#include "pickle/circuit_expansion.h"

namespace kiosk {
namespace {

// Builds the tree without references. Each container that holds references
// is rebuilt once and then shared by every place that names it.
class ReferenceInliner {
 public:
  explicit ReferenceInliner(PickleMemo& memo) : memo_(memo) {}

  bool inline_all(const PickleValue& value, PickleValue& out) { return plain(value, 0, out); }
  PickleError take_error() { return std::move(*error_); }

 private:
  bool fail(PickleErrorCode code) {
    error_ = PickleError::syntax(code);
    return false;
  }

  // `level` counts the containers above `value` in the rebuilt tree; the
  // recursion goes no deeper than the machine's own nesting bound.
  bool plain(const PickleValue& value, uint32_t level, PickleValue& out) {
    if (value.kind() == PickleKind::MemoRef) {
      MemoEntry* entry = memo_.find(value.memo_id());
      if (entry == nullptr) return fail(PickleErrorCode::Recursive);
      return plain(entry->value, level, out);
    }
    if (!is_container(value.kind()) || (value.flags() & HOLDS_MEMO_REF) == 0) {
      out = value;
      return level + value.depth() <= MAX_PICKLE_DEPTH || fail(PickleErrorCode::NestingTooDeep);
    }
    const ContainerNode* node = value.container_node();
    auto [it, inserted] = rebuilt_.try_emplace(node);
    if (!inserted) {
      // Still being rebuilt: the container holds itself.
      if (!it->second) return fail(PickleErrorCode::Recursive);
      out = it->second->with_kind(value.kind());
      return level + out.depth() <= MAX_PICKLE_DEPTH || fail(PickleErrorCode::NestingTooDeep);
    }
    if (level >= MAX_PICKLE_DEPTH) return fail(PickleErrorCode::NestingTooDeep);
    std::vector<PickleValue> items(value.size());
    size_t i = 0;
    for (const PickleValue& item : value.items()) {
      if (!plain(item, level + 1, items[i++])) return false;
    }
    out = PickleValue::collect(value.kind(), items.data(), items.size());
    // `it` may have moved while the items were rebuilt.
    rebuilt_[node] = out;
    return true;
  }

  PickleMemo& memo_;
  // By shared node: the rebuilt container, or nullopt while it is rebuilt.
  std::unordered_map<const ContainerNode*, std::optional<PickleValue>> rebuilt_;
  std::optional<PickleError> error_;
};

}  // namespace

std::variant<LenientCircuit, PickleError, ToolFailure> read_circuit_leniently(
    std::string_view bytes) {
  PickleMachine machine(bytes, MemoReuse::ValueAtReference);
  std::variant<PickleValue, PickleError> result = machine.run_to_stop();
  if (auto* error = std::get_if<PickleError>(&result)) return std::move(*error);
  ReferenceInliner inliner(machine.memo());
  PickleValue plain;
  if (!inliner.inline_all(std::get<PickleValue>(result), plain)) return inliner.take_error();
  PickleMemo no_references;
  if (std::optional<ConversionRefusal> refusal = refuse_oversized_circuit(plain, no_references)) {
    return ToolFailure{std::move(refusal->reason)};
  }
  std::variant<Circuit, PickleError> read = read_circuit_value(plain, no_references);
  if (auto* error = std::get_if<PickleError>(&read)) return std::move(*error);
  return LenientCircuit{std::move(std::get<Circuit>(read)), bytes.size() - machine.position()};
}

}  // namespace kiosk
