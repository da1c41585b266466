// The circuit evaluator, which defines every answer: seeds a PIN's bits into
// a copy of the circuit and runs the work queue until a gate reaches the
// output node, answering the output's value or the fault it meets.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

// Consumes `circuit`. Any wiring fault that the evaluation meets, and a queue
// that runs empty or stalls before reaching the output, is answered as the
// message of the fault; the caller stops the program with it.
EvalOutcome do_eval(uint64_t pin, Circuit circuit);

// The same on a copy that the caller keeps: appends the delivered values to
// the copy's gates, as the evaluation goes.
EvalOutcome evaluate(uint64_t pin, Circuit& copy);

}  // namespace kiosk
