#include "analysis/answer_cone.h"

#include "analysis/run_verdict.h"
#include "analysis/wiring_report.h"
#include "cli/number_ranges.h"
#include "eval/replay.h"

namespace kiosk {
namespace {

static_assert(CONE_GATE_VALUE == FIRST_GATE_VALUE, "cone references follow the replay's numbers");

ConeRefusal refusal_of(const RunVerdict& verdict) {
  ConeRefusal refusal{verdict.message, "every attempt "};
  std::string& text = refusal.description;
  const std::string after =
      verdict.replayed ? " after " + std::to_string(verdict.evaluations) +
                             (verdict.evaluations == 1 ? " gate evaluation" : " gate evaluations")
                       : "";
  if (verdict.kind == RunVerdict::Kind::STALL) {
    text += "stalls" + after + " with " + (verdict.waiting.size() == 1 ? "gate " : "gates ") +
            number_ranges(verdict.waiting) + " waiting for a second value; the kiosk then stops: ";
  } else {
    text += "stops the kiosk" + after + ": ";
  }
  text += verdict.message;
  return refusal;
}

// The steps that the output's value depends on, renumbered in their order.
AnswerCone cone_of(const Replay& replay) {
  const size_t step_count = replay.steps.size();
  std::vector<uint32_t> renumbered(step_count, 0);
  std::vector<bool> needed(step_count, false);
  needed[replay.output - FIRST_GATE_VALUE] = true;
  AnswerCone cone;
  for (size_t k = step_count; k-- > 0;) {
    if (!needed[k]) continue;
    for (uint32_t value : {replay.steps[k].first, replay.steps[k].second}) {
      if (value >= FIRST_GATE_VALUE) {
        needed[value - FIRST_GATE_VALUE] = true;
      } else {
        cone.inputs_used |= uint64_t{1} << value;
      }
    }
  }
  auto reference = [&](uint32_t value) {
    return value < FIRST_GATE_VALUE ? value : renumbered[value - FIRST_GATE_VALUE];
  };
  for (size_t k = 0; k < step_count; ++k) {
    if (!needed[k]) continue;
    const ReplayStep& s = replay.steps[k];
    renumbered[k] = CONE_GATE_VALUE + static_cast<uint32_t>(cone.gates.size());
    cone.gates.push_back({s.op, reference(s.first), reference(s.second)});
  }
  cone.output = reference(replay.output);
  return cone;
}

}  // namespace

std::variant<AnswerCone, ConeRefusal> answer_cone(const Circuit& circuit) {
  if (!fits_replay(circuit)) {
    return ConeRefusal{"", "the circuit is too large to replay (2^31 gates or targets)"};
  }
  const Replay replay = replay_evaluation(circuit);
  if (replay.answered()) return cone_of(replay);
  // The verdict tells a stall from a fault, as check reports them.
  return refusal_of(predict_run(circuit));
}

bool cone_value(const AnswerCone& cone, uint64_t pin) {
  std::vector<bool> values(CONE_GATE_VALUE + cone.gates.size());
  for (uint32_t i = 0; i < CONE_GATE_VALUE; ++i) values[i] = ((pin >> i) & 1) != 0;
  for (size_t k = 0; k < cone.gates.size(); ++k) {
    const ConeGate& g = cone.gates[k];
    const bool a = values[g.first];
    const bool b = values[g.second];
    values[CONE_GATE_VALUE + k] = g.op == GateOp::AND ? a && b : g.op == GateOp::XOR ? a != b : !a;
  }
  return values[cone.output];
}

}  // namespace kiosk
