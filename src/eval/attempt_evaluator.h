// Evaluates PIN attempts against a master circuit: the first attempt
// compiles it if it fits the replay, else every attempt runs on a copy.
#pragma once

// The roads of an evaluation, and which one runs when. Every road answers
// each PIN exactly as the first one does, a fault's message included; the
// tests hold them all to it (tests/support/eval_paths.h).
//
// 1. The work queue (queue_evaluator.h: do_eval, evaluate) defines the
//    answers: it seeds the PIN's bits into a copy of the master and runs the
//    queue until a gate reaches the output node, meeting every wiring fault
//    the way the kiosk reports it. It consumes its copy and may fill it; it
//    never sees the master itself. It runs for attempts only on the copy
//    road (4), and in the tools as the reference they check against.
// 2. The replay compiled at the first attempt (replay.h, compiled_circuit.h):
//    the queue run once with the values left out, since the PIN's bits never
//    steer which gate runs when, cut to the steps the output needs and then
//    run as a straight line per PIN. This class compiles it at the first
//    evaluate() when the circuit came from debug.pkl or from a built-in text
//    the build could not compile. It may only read the master, and must
//    answer a faulty circuit with the fault the queue would meet.
// 3. The build's compiled image (compiled_image.h): the same compiled form,
//    written by kiosk-pack when the kiosk is built and checked there against
//    the work queue on sample PINs; start-up runs it in place, read-only,
//    when no debug.pkl is present (the constructor that takes a
//    CompiledCircuit). It has no master at all and reads nothing at a start.
// 4. The copy road: a master beyond the replay's limits (ReplayLimits) is
//    never compiled; each attempt hands do_eval a fresh copy of the master.
//
// The kiosk's dialogue (main/dialogue.h) asks only this class; which road
// it takes is decided by main.cc (image or master) and here (replay or copy).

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
