// The PIN dialogue: prompts, reads and checks each line, answers well-formed
// PINs with an AttemptEvaluator (its roads: eval/attempt_evaluator.h), refuses
// or reveals.
#pragma once

#include "circuit/circuit.h"
#include "eval/attempt_evaluator.h"

namespace kiosk {

// Refusals of every kind count; the dialogue ends when this many are used.
inline constexpr unsigned MAX_ATTEMPTS = 100;

// Returns after a reveal, an empty line (or end of input), or MAX_ATTEMPTS
// refusals. Read errors, a flag that cannot be read and evaluation faults
// are fatal stops. `master` is only read: the first PIN compiles it, or each
// PIN runs on a copy of it when it lies beyond the replay's limits.
void run_pin_dialogue(const Circuit& master);

// The same, answering each well-formed PIN with `evaluator`.
void run_pin_dialogue(AttemptEvaluator& evaluator);

}  // namespace kiosk
