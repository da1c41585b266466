#include "eval/attempt_evaluator.h"

#include "eval/queue_evaluator.h"
#include "eval/replay.h"

namespace kiosk {

void AttemptEvaluator::prepare() {
  too_large_ = !fits_replay(*master_, limits_);
  if (!too_large_) compiled_ = CompiledCircuit::compile(*master_);
}

EvalOutcome AttemptEvaluator::evaluate(uint64_t pin) {
  if (!compiled_ && !too_large_) prepare();
  if (too_large_) return do_eval(pin, *master_);
  return compiled_->evaluate(pin);
}

CompiledCircuit* AttemptEvaluator::compiled() {
  if (!compiled_ && !too_large_) prepare();
  return compiled_ ? &*compiled_ : nullptr;
}

}  // namespace kiosk
