// Writes a circuit as a pickle stream that the kiosk loads and that Python's
// pickle module reads back as plain dicts, lists, texts and numbers.
#pragma once

#include <string>
#include <string_view>

#include "circuit/circuit.h"

namespace kiosk {

inline constexpr int MIN_PICKLE_PROTOCOL = 0;
inline constexpr int MAX_PICKLE_PROTOCOL = 4;
inline constexpr int DEFAULT_PICKLE_PROTOCOL = 4;

// {"gates": [{"op": "AND"}, ...], "netlist": [[...], ...]} in the opcodes of
// `protocol` (0 to 4). Nothing goes through the memo: the kiosk refuses an
// operation that arrives as a memo reference. The gates' `inputs` are not
// written. Deterministic: the same circuit gives the same bytes.
std::string write_circuit_pickle(const Circuit& circuit, int protocol = DEFAULT_PICKLE_PROTOCOL);

}  // namespace kiosk
