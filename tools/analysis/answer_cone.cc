/*
 * Turns one replay of a circuit into the smallest list of gates that its answer depends on, or
 * into the reason why there is none. answer_cone() checks the size, replays, and hands an answered
 * replay to cone_of(); otherwise predict_run() is asked for a verdict, which refusal_of() puts
 * into words.
 */
#include "analysis/answer_cone.h"

#include "analysis/run_verdict.h"
#include "analysis/verdict_words.h"
#include "analysis/wiring_report.h"
#include "eval/replay.h"

namespace kiosk {
namespace {

ConeRefusal refusal_of(const RunVerdict& verdict) {
  if (verdict.kind != RunVerdict::Kind::Stall) return {verdict.message, fault_words(verdict)};
  // fault_words() already ends in the message; stall_words() does not, so it is appended here.
  return {verdict.message,
          stall_words(verdict) + " with " + waiting_gates_words(verdict) +
              " waiting for a second value; the kiosk then stops: " + verdict.message};
}

// The steps that the output's value depends on, renumbered in their order.
AnswerCone cone_of(const PackedReplay& replay) {
  const NeededSteps needed(replay);
  auto reference = [&](uint32_t value) {
    // Leaving steps out shifts the later ones: if steps 0 and 2 are needed and 1 is not,
    // FIRST_GATE_VALUE + 2 becomes FIRST_GATE_VALUE + 1.
    return value < FIRST_GATE_VALUE ? value
                                    : FIRST_GATE_VALUE + needed.rank(value - FIRST_GATE_VALUE);
  };
  AnswerCone cone;
  cone.gates.reserve(needed.count());
  for (size_t k = 0; k < replay.steps.size(); ++k) {
    if (!needed.needed(k)) continue;
    const PackedStep s = replay.steps[k];
    for (uint32_t value : {s.first(), s.second()}) {
      if (value < FIRST_GATE_VALUE) cone.inputs_used |= uint64_t{1} << value;
    }
    cone.gates.push_back({s.op(), reference(s.first()), reference(s.second())});
  }
  cone.output = reference(replay.output);
  return cone;
}

}  // namespace

std::variant<AnswerCone, ConeRefusal> answer_cone(const Circuit& circuit) {
  if (!fits_replay(circuit)) {
    return ConeRefusal{"", "the circuit is too large to replay (2^31 gates or targets)"};
  }
  const PackedReplay replay = replay_packed(circuit);
  if (replay.answered()) return cone_of(replay);
  // The verdict tells a stall from a fault, as check reports them.
  return refusal_of(predict_run(circuit));
}

bool cone_value(const AnswerCone& cone, uint64_t pin) {
  return steps_value(cone.gates, cone.output, pin);
}

}  // namespace kiosk
