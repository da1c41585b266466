// Evaluates PIN attempts against a master circuit: the first attempt
// compiles it if it fits the replay, else every attempt runs on a copy.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "circuit/circuit.h"
#include "eval/compiled_circuit.h"
#include "eval/eval_outcome.h"
#include "eval/replay.h"

namespace kiosk {

class AttemptEvaluator {
 public:
  // Keeps a reference to `master`, which must outlive this object and not
  // change. Compiles nothing yet. A master beyond `limits` is never
  // compiled: each attempt evaluates a copy of it.
  explicit AttemptEvaluator(const Circuit& master, const ReplayLimits& limits = REPLAY_LIMITS)
      : master_(&master), limits_(limits) {}

  // Runs `compiled`, made beforehand (by the build), for every attempt.
  explicit AttemptEvaluator(CompiledCircuit compiled) : compiled_(std::move(compiled)) {}

  // Answers as do_eval(pin, copy of master) does, a fault included.
  EvalOutcome evaluate(uint64_t pin);

  // The compiled master, compiled on the first call or attempt; null for a
  // master beyond the limits, whose attempts each run on a copy.
  CompiledCircuit* compiled();

 private:
  void prepare();

  const Circuit* master_ = nullptr;
  ReplayLimits limits_;
  std::optional<CompiledCircuit> compiled_;
  bool too_large_ = false;  // for compiling: each attempt copies the master
};

}  // namespace kiosk
