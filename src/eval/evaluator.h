// The circuit evaluator: runs one PIN value through a copy of the circuit,
// event-driven through a work queue, and answers the output's value.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

// Consumes `circuit`. Any wiring fault that the evaluation meets, and a queue
// that runs empty or stalls before reaching the output, is answered as the
// message of the fault; the caller stops the program with it.
EvalOutcome do_eval(uint64_t pin, Circuit circuit);

}  // namespace kiosk
