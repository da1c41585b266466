// The circuit pickle form: circuit bytes, a pickle stream, become the master
// Circuit, or a PickleError that says why not.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/pickle_error.h"
#include "circuit/pickle_memo.h"
#include "circuit/pickle_value.h"

namespace kiosk {

// The word that invalid-type messages use for node numbers.
inline constexpr std::string_view NODE_NUMBER_WORD = "u64";

// The start of the fatal stop's message when the reading fails; ": " and the
// error's description follow. Split so that "??!" is not read as a trigraph.
inline constexpr std::string_view DESERIALIZE_FAILED =
    "Couldn't deserialize data?"
    "?!?";

// The fatal stop's message for a pickle the kiosk refuses with `error`.
std::string deserialize_failure(const PickleError& error);

// A reading stopped by its BeforeConversion hook, in the hook's own words.
struct ConversionRefusal {
  std::string reason;
};

// Sees the value that the machine's STOP yielded, with its memo, before the
// conversion builds the circuit from it: the tools' look at what the
// conversion would build. A refusal ends the reading with it.
using BeforeConversion =
    std::function<std::optional<ConversionRefusal>(const PickleValue& value, PickleMemo& memo)>;

// Runs the stream through its first STOP, converts the value into a Circuit
// and refuses bytes after the STOP (`Eval(TrailingBytes, P)`); a fault of the
// machine is answered before one of the conversion, and that before bytes
// after the STOP. A stream of the plain form takes the fast path of
// plain_circuit_reader.h, with the same outcome.
std::variant<Circuit, PickleError> read_circuit_pickle(std::string_view bytes);

// The same with `before` between the machine and the conversion; it sees only
// the machine's values, never those of the fast path.
std::variant<Circuit, PickleError, ConversionRefusal> read_circuit_pickle(
    std::string_view bytes, const BeforeConversion& before);

// The same through the machine and the conversion alone, never the fast
// path: what the fast path is checked against.
std::variant<Circuit, PickleError> read_circuit_pickle_by_machine(std::string_view bytes);

// The conversion step alone: the value that a machine's STOP yielded, with
// the memo its references point into, becomes a Circuit.
std::variant<Circuit, PickleError> read_circuit_value(const PickleValue& value, PickleMemo& memo);

}  // namespace kiosk
