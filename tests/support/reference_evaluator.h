// A deliberately literal evaluator to check the fast ones against: the work
// queue is a vector, taking the front shifts it, removal searches it whole.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk::testing {

// Same outcome contract as kiosk::evaluate, same rule for a queue that can
// no longer change: a full turn without an evaluation ends it.
EvalOutcome reference_evaluate(uint64_t pin, Circuit copy);

}  // namespace kiosk::testing
