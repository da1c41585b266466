// A fast path for the form a pickler writes when it keeps no memo: the
// stream goes straight into a Circuit, with no value tree in between.
#pragma once

#include <optional>
#include <string_view>

#include "circuit/circuit.h"

namespace kiosk {

// The circuit, when `bytes` is a stream of the plain form that loads: a dict
// holding "gates" (a list of {"op": "AND" | "XOR" | "NOT"} dicts) and
// "netlist" (a list of lists of non-negative small integers), built with
// EMPTY_DICT/EMPTY_LIST, MARK and the APPEND/SETITEM opcodes, its texts in
// SHORT_BINUNICODE or BINUNICODE, PROTO and FRAME anywhere, one STOP at the
// very end. Nothing otherwise: every other stream, loadable or not, goes to
// the machine, which then gives the answer or the error. What this accepts
// loads through the machine to the same Circuit, so the choice is invisible.
std::optional<Circuit> read_plain_circuit_pickle(std::string_view bytes);

}  // namespace kiosk
