#include "pickle/circuit_expansion.h"

#include "circuit/circuit_pickle.h"
#include "cli/memory_use.h"
#include "pickle/circuit_text.h"

namespace kiosk {
namespace {

// The value a reference names (a memo entry never holds a reference), or
// `value` itself; a missing entry counts as the reference.
const PickleValue& resolved(const PickleValue& value, PickleMemo& memo) {
  // The result refers into the memo or to the argument, so both must outlive its use.
  if (value.kind() != PickleKind::MemoRef) return value;
  const MemoEntry* entry = memo.find(value.memo_id());
  return entry == nullptr ? value : entry->value;
}

// The members of a sequence, or none.
std::span<const PickleValue> members(const PickleValue& value, PickleMemo& memo) {
  const PickleValue& plain = resolved(value, memo);
  return is_sequence(plain.kind()) ? plain.items() : std::span<const PickleValue>();
}

// A list named from many places is counted at each of them: 1,000 entries that name one list of
// 1,000 numbers give 1,000,000 targets, about 8 MB in bytes().
void count_netlist(const PickleValue& netlist, PickleMemo& memo, CircuitExpansion& count) {
  for (const PickleValue& entry : members(netlist, memo)) {
    ++count.entries;
    count.targets += members(entry, memo).size();
  }
}

}  // namespace

uint64_t CircuitExpansion::bytes() const {
  return gates * BUILT_BYTES_PER_GATE + entries * BUILT_BYTES_PER_ENTRY +
         targets * BUILT_BYTES_PER_TARGET;
}

CircuitExpansion count_expansion(const PickleValue& value, PickleMemo& memo) {
  CircuitExpansion count;
  const PickleValue& top = resolved(value, memo);
  if (top.kind() == PickleKind::Dict) {
    const std::span<const PickleValue> items = top.items();
    // Keys and values alternate; the bound skips a last key without a value.
    for (size_t i = 0; i + 1 < items.size(); i += 2) {
      const PickleValue& key = resolved(items[i], memo);
      if (key.kind() != PickleKind::String && key.kind() != PickleKind::Bytes) continue;
      // Adds instead of assigning, so a repeated key counts each time.
      if (key.text() == "gates") count.gates += members(items[i + 1], memo).size();
      if (key.text() == "netlist") count_netlist(items[i + 1], memo, count);
    }
  } else if (is_sequence(top.kind())) {
    const std::span<const PickleValue> parts = top.items();
    // Without keys the position decides: gates first, netlist second. Further parts are ignored.
    if (!parts.empty()) count.gates = members(parts[0], memo).size();
    if (parts.size() > 1) count_netlist(parts[1], memo, count);
  }
  return count;
}

std::optional<ConversionRefusal> refuse_oversized_circuit(const PickleValue& value,
                                                          PickleMemo& memo) {
  const CircuitExpansion count = count_expansion(value, memo);
  const uint64_t usable = usable_memory();
  if (count.bytes() <= usable) return std::nullopt;
  return ConversionRefusal{"the circuit would take " + byte_size_text(count.bytes()) +
                           " once built (" + std::to_string(count.gates) + " gates, " +
                           std::to_string(count.targets) + " node numbers in " +
                           std::to_string(count.entries) +
                           " netlist entries, counted through its references), more than the " +
                           byte_size_text(usable) + " this process can use"};
}

std::optional<ToolFailure> refuse_oversized_text(std::string_view text) {
  const uint64_t inflated = inflated_member_size(text);
  const uint64_t needed = inflated * READING_BYTES_PER_PICKLE_BYTE;
  const uint64_t usable = usable_memory();
  if (needed <= usable) return std::nullopt;
  return ToolFailure{"the text's pickle inflates to " + byte_size_text(inflated) +
                     " and reading it would take up to " + byte_size_text(needed) +
                     ", more than the " + byte_size_text(usable) + " this process can use"};
}

std::variant<Circuit, PickleError, ToolFailure> read_circuit_within_memory(std::string_view bytes,
                                                                           bool* by_machine) {
  if (by_machine != nullptr) *by_machine = false;
  std::variant<Circuit, PickleError, ConversionRefusal> read =
      read_circuit_pickle(bytes, [by_machine](const PickleValue& value, PickleMemo& memo) {
        if (by_machine != nullptr) *by_machine = true;
        return refuse_oversized_circuit(value, memo);
      });
  if (auto* refusal = std::get_if<ConversionRefusal>(&read)) {
    return ToolFailure{std::move(refusal->reason)};
  }
  if (auto* error = std::get_if<PickleError>(&read)) return std::move(*error);
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
