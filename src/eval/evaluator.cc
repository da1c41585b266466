#include "eval/evaluator.h"

#include "base/fatal.h"
#include "eval/queue_evaluator.h"

namespace kiosk {

bool do_eval(uint64_t pin, Circuit circuit) {
  EvalOutcome outcome = evaluate(pin, circuit);
  if (!outcome.answered()) fatal_stop(outcome.fault);
  return outcome.value;
}

}  // namespace kiosk
