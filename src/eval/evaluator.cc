/*
 * Owns its circuit by value, so evaluate() can append deliveries to it.
 */
#include "eval/evaluator.h"

#include "eval/queue_evaluator.h"

namespace kiosk {

EvalOutcome do_eval(uint64_t pin, Circuit circuit) { return evaluate(pin, circuit); }

}  // namespace kiosk
