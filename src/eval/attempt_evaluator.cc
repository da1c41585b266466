#include "eval/attempt_evaluator.h"

#include "eval/evaluator.h"
#include "eval/replay.h"

namespace kiosk {

EvalOutcome AttemptEvaluator::evaluate(uint64_t pin) {
  if (!compiled_ && !too_large_) {
    too_large_ = !fits_replay(*master_, limits_);
    if (!too_large_) compiled_ = CompiledCircuit::compile(*master_);
  }
  if (too_large_) return do_eval(pin, *master_);
  return compiled_->evaluate(pin);
}

}  // namespace kiosk
