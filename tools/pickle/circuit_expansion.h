// What converting a pickle's value tree into a circuit would build, counted
// before it is built: memo references and shared lists are copied once per
// place that names them, so a small stream can stand for a huge netlist.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/pickle_error.h"
#include "circuit/pickle_memo.h"
#include "circuit/pickle_value.h"

namespace kiosk {

struct CircuitExpansion {
  uint64_t gates = 0;
  uint64_t entries = 0;  // netlist entries
  uint64_t targets = 0;  // node numbers over all entries

  // The bytes the circuit takes once built.
  uint64_t bytes() const;
};

// Counts the members of the gates and netlist sequences in `value`, found
// as the conversion finds them, through memo references. Linear in the
// number of gates and entries; a shape the conversion refuses counts as
// what it holds.
CircuitExpansion count_expansion(const PickleValue& value, PickleMemo& memo);

// Throws TooLarge, with the counts, when the circuit that `value` stands
// for would not fit in the memory this process can use.
void refuse_oversized_circuit(const PickleValue& value, PickleMemo& memo);

// The kiosk's reading of a circuit pickle, with refuse_oversized_circuit()
// before the conversion. Sets `*by_machine`, when given, to whether the
// reading went through the pickle machine rather than the plain fast path.
std::variant<Circuit, PickleError> read_circuit_within_memory(std::string_view bytes,
                                                              bool* by_machine = nullptr);

}  // namespace kiosk
