// The circuit evaluator: runs one PIN value through a copy of the circuit,
// event-driven through a work queue, and answers the output's value.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"

namespace kiosk {

// Consumes `circuit`. Any wiring fault that the evaluation meets is a fatal
// stop; so is a queue that runs empty or stalls before reaching the output.
bool do_eval(uint64_t pin, Circuit circuit);

}  // namespace kiosk
