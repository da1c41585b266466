// Every way the project can evaluate a PIN on a master circuit, side by
// side, so that tests can hold them all to the same outcomes.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "eval/compiled_circuit.h"
#include "eval/compiled_image.h"
#include "eval/queue_evaluator.h"
#include "eval/replay.h"
#include "support/reference_evaluator.h"

namespace kiosk {

inline EvalOutcome via_work_queue(uint64_t pin, const Circuit& master) {
  Circuit copy = master;
  return evaluate(pin, copy);
}

inline EvalOutcome via_reference(uint64_t pin, const Circuit& master) {
  return testing::reference_evaluate(pin, master);
}

// The replay's record, run step by step as recorded (nothing cut away).
inline EvalOutcome run_replay(uint64_t pin, const Replay& replay) {
  if (!replay.answered()) return EvalOutcome::faulted(replay.fault);
  return EvalOutcome::answer(steps_value(replay.steps, replay.output, pin));
}

inline EvalOutcome via_replay(uint64_t pin, const Circuit& master) {
  return run_replay(pin, replay_evaluation(master));
}

// The replay with its queue leaving the plain ring as early as it can, so
// that small circuits take the other road too.
inline EvalOutcome via_replay_skipping(uint64_t pin, const Circuit& master) {
  return run_replay(pin, replay_evaluation(master, 0));
}

inline EvalOutcome via_compiled(uint64_t pin, const Circuit& master) {
  return CompiledCircuit::compile(master).evaluate(pin);
}

// The compiled form written as the build writes it and run as the kiosk
// runs it, in place.
inline EvalOutcome via_compiled_image(uint64_t pin, const Circuit& master) {
  const std::string image = write_compiled_image(CompiledCircuit::compile(master));
  ImageRead read = read_compiled_image(image);
  if (auto* error = std::get_if<std::string>(&read))
    return EvalOutcome::faulted("image: " + *error);
  return std::get<std::optional<CompiledCircuit>>(read)->evaluate(pin);
}

using EvalPath = EvalOutcome (*)(uint64_t, const Circuit&);

inline const std::vector<std::pair<std::string, EvalPath>>& eval_paths() {
  static const std::vector<std::pair<std::string, EvalPath>> all = {
      {"reference", via_reference}, {"work queue", via_work_queue},
      {"replay", via_replay},       {"replay, skipping early", via_replay_skipping},
      {"compiled", via_compiled},   {"compiled image", via_compiled_image},
  };
  return all;
}

}  // namespace kiosk
