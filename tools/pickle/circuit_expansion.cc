/*
 * Walks a pickle's value tree without copying it, adds up the gates, netlist entries and node
 * numbers it stands for, and compares their size in bytes with the usable memory. The reading
 * function passes this check to read_circuit_pickle() as a callback, so an oversized circuit is
 * refused by an exception instead of a returned PickleError.
 */
#include "pickle/circuit_expansion.h"

#include "circuit/circuit_pickle.h"
#include "cli/memory_use.h"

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
  // The netlist keeps where each entry begins and every target.
  return gates * sizeof(Gate) + entries * sizeof(uint64_t) + targets * sizeof(uint64_t);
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

void refuse_oversized_circuit(const PickleValue& value, PickleMemo& memo) {
  const CircuitExpansion count = count_expansion(value, memo);
  const uint64_t usable = usable_memory();
  if (count.bytes() <= usable) return;
  throw TooLarge("the circuit would take " + byte_size_text(count.bytes()) + " once built (" +
                 std::to_string(count.gates) + " gates, " + std::to_string(count.targets) +
                 " node numbers in " + std::to_string(count.entries) +
                 " netlist entries, counted through its references), more than the " +
                 byte_size_text(usable) + " this process can use");
}

std::variant<Circuit, PickleError> read_circuit_within_memory(std::string_view bytes,
                                                              bool* by_machine) {
  // Cleared first, since the callback below may not run.
  if (by_machine != nullptr) *by_machine = false;
  return read_circuit_pickle(bytes, [by_machine](const PickleValue& value, PickleMemo& memo) {
    // Set before the check, so that the caller has the answer even when the check throws.
    if (by_machine != nullptr) *by_machine = true;
    refuse_oversized_circuit(value, memo);
  });
}

}  // namespace kiosk
