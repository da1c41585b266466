// Reading a circuit pickle as python3's pickle.loads sees it: a memo
// reference is the very object stored under its id when it was made, wherever
// it stands, even when the stream stores under the id again later. This accepts
// the default pickler's memoised form, which the kiosk refuses.
#pragma once

#include <cstdint>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "circuit/pickle_error.h"
#include "cli/tool_failure.h"

namespace kiosk {

struct LenientCircuit {
  Circuit circuit;
  uint64_t trailing_bytes = 0;  // after the STOP; pickle.loads ignores them too
};

// Runs the stream through its first STOP, replaces every memo reference by
// the value it names and converts the result by the kiosk's own shape rules.
// Shared subtrees stay shared, so the work is linear in the tree's size.
// A value that contains itself fails with Syntax(Recursive); a circuit that
// would not fit in memory is refused before it is built, with a failure for
// the command to title.
std::variant<LenientCircuit, PickleError, ToolFailure> read_circuit_leniently(
    std::string_view bytes);

}  // namespace kiosk
