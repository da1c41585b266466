// The circuit pickle form: circuit bytes, a pickle stream, become the master
// Circuit, or a PickleError that says why not.
#pragma once

#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/pickle_error.h"

namespace kiosk {

// The word that invalid-type messages use for node numbers.
inline constexpr std::string_view NODE_NUMBER_WORD = "u64";

// Runs the stream through its first STOP, converts the value into a Circuit
// and refuses bytes after the STOP (`Eval(TrailingBytes, P)`), in that order
// of precedence.
std::variant<Circuit, PickleError> read_circuit_pickle(std::string_view bytes);

}  // namespace kiosk
