// The evaluation core: seeds a PIN's bits into a circuit copy and runs the
// work queue until a gate reaches the output node, answering the outcome.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

// Appends the delivered values to the copy's gates, as the evaluation goes.
// Never stops the program: a fault comes back as the outcome's message.
EvalOutcome evaluate(uint64_t pin, Circuit& copy);

}  // namespace kiosk
