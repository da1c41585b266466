#include "eval/attempt_evaluator.h"

#include "base/fatal.h"
#include "eval/evaluator.h"
#include "eval/replay.h"

namespace kiosk {

bool AttemptEvaluator::eval(uint64_t pin) {
  if (!compiled_ && !too_large_) {
    too_large_ = !fits_replay(master_);
    if (!too_large_) compiled_ = CompiledCircuit::compile(master_);
  }
  if (too_large_) return do_eval(pin, master_);
  EvalOutcome outcome = compiled_->run(pin);
  if (!outcome.answered()) fatal_stop(outcome.fault);
  return outcome.value;
}

}  // namespace kiosk
