// What converting a pickle's value tree into a circuit would build, counted
// before it is built: memo references and shared lists are copied once per
// place that names them, so a small stream can stand for a huge netlist.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit/pickle_error.h"
#include "circuit/pickle_memo.h"
#include "circuit/pickle_value.h"
#include "cli/tool_failure.h"

namespace kiosk {

// The circuit keeps 8 bytes per node number and entry and its gates; the
// evaluation that check, eval and solve make of it takes up to 75 bytes per
// gate and 16 per node number (bench/session_memory.py's fit), and the pickle
// that convert writes up to 5 per node number.
inline constexpr uint64_t BUILT_BYTES_PER_GATE = 128;
inline constexpr uint64_t BUILT_BYTES_PER_ENTRY = 16;
inline constexpr uint64_t BUILT_BYTES_PER_TARGET = 24;

struct CircuitExpansion {
  uint64_t gates = 0;
  uint64_t entries = 0;  // netlist entries
  uint64_t targets = 0;  // node numbers over all entries

  // The bytes that the tools take with the circuit once built: the circuit
  // and what they build from it (its evaluation, a pickle written of it).
  uint64_t bytes() const;
};

// Counts the members of the gates and netlist sequences in `value`, found
// as the conversion finds them, through memo references. Linear in the
// number of gates and entries; a shape the conversion refuses counts as
// what it holds.
CircuitExpansion count_expansion(const PickleValue& value, PickleMemo& memo);

// A refusal that says what and how large, with the counts, when the circuit
// that `value` stands for would not fit in the memory this process can use.
std::optional<ConversionRefusal> refuse_oversized_circuit(const PickleValue& value,
                                                          PickleMemo& memo);

// What reading a pickle takes per byte of it at the peak, its own bytes
// included, at worst: a value per byte or two, each on the machine's stack
// and in its tree (measured: 1.1 GB for 50 MB of EMPTY_LIST, 1.16 GB for
// 100 MB of BININT1).
inline constexpr uint64_t READING_BYTES_PER_PICKLE_BYTE = 24;

// A failure (for the command to title) when the pickle that a built-in
// circuit text holds would not fit in the memory this process can use once
// inflated and read; counted by inflating it without keeping it.
std::optional<ToolFailure> refuse_oversized_text(std::string_view text);

// The kiosk's reading of a circuit pickle, with refuse_oversized_circuit()
// before the conversion, whose refusal is a failure for the command to title.
// Sets `*by_machine`, when given, to whether the reading went through the
// pickle machine rather than the plain fast path.
std::variant<Circuit, PickleError, ToolFailure> read_circuit_within_memory(
    std::string_view bytes, bool* by_machine = nullptr);

}  // namespace kiosk
