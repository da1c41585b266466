// Evaluates the PIN attempts of a session against the master circuit: the
// first attempt compiles it, every attempt runs the compiled straight line.
#pragma once

#include <cstdint>
#include <optional>

#include "circuit/circuit.h"
#include "eval/compiled_circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

class AttemptEvaluator {
 public:
  // Keeps a reference to `master`, which must outlive this object and not
  // change. Compiles nothing yet.
  explicit AttemptEvaluator(const Circuit& master) : master_(master) {}

  // Answers as do_eval(pin, copy of master) does, a fault included.
  EvalOutcome eval(uint64_t pin);

 private:
  const Circuit& master_;
  std::optional<CompiledCircuit> compiled_;
  bool too_large_ = false;  // for compiling: each attempt copies the master
};

}  // namespace kiosk
