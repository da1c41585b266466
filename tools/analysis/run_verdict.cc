#include "analysis/run_verdict.h"

#include <algorithm>
#include <unordered_set>

#include "eval/eval_faults.h"
#include "eval/gate_rule.h"
#include "eval/queue_evaluator.h"
#include "eval/replay.h"

namespace kiosk {
namespace {

// The gates left holding values but never evaluated, when an evaluation
// ends without a fault and without reaching the output. Then every gate that
// became ready was evaluated, whatever the order, so the evaluated gates are
// those that the inputs make ready, directly or through evaluated gates.
std::vector<uint64_t> gates_left_waiting(const Circuit& circuit) {
  const uint64_t gate_count = circuit.gates.size();
  std::vector<uint8_t> held(gate_count, 0);
  std::vector<bool> evaluated(gate_count, false);
  std::vector<uint64_t> ready;
  auto deliver = [&](std::span<const uint64_t> targets) {
    for (uint64_t t : targets) {
      if (t >= gate_count || held[t] == 2) continue;
      const uint8_t needed = static_cast<uint8_t>(values_taken(circuit.gates[t].op));
      if (++held[t] == needed) ready.push_back(t);
    }
  };
  for (uint64_t i = 0; i < INPUT_COUNT && gate_count + i < circuit.netlist.size(); ++i) {
    deliver(circuit.netlist[gate_count + i]);
  }
  while (!ready.empty()) {
    const uint64_t g = ready.back();
    ready.pop_back();
    if (evaluated[g]) continue;
    evaluated[g] = true;
    if (g < circuit.netlist.size()) deliver(circuit.netlist[g]);
  }
  std::vector<uint64_t> waiting;
  for (uint64_t g = 0; g < gate_count; ++g) {
    if (held[g] > 0 && !evaluated[g]) waiting.push_back(g);
  }
  return waiting;
}

// The gates that can have delivered the output's value: of the step's
// operation, reaching the output node before any other node that is no gate,
// and listed by the inputs that the step names as its sources.
std::vector<uint64_t> output_candidates(const Circuit& circuit, const ReplayStep& step) {
  const uint64_t gate_count = circuit.gates.size();
  auto listed_by_input = [&](uint32_t value) {
    std::unordered_set<uint64_t> listed;
    if (value < FIRST_GATE_VALUE) {
      const std::span<const uint64_t> targets = circuit.netlist[gate_count + value];
      listed.insert(targets.begin(), targets.end());
    }
    return listed;
  };
  const std::unordered_set<uint64_t> by_first = listed_by_input(step.first);
  const std::unordered_set<uint64_t> by_second = listed_by_input(step.second);
  std::vector<uint64_t> candidates;
  for (uint64_t g = 0; g < gate_count; ++g) {
    if (circuit.gates[g].op != step.op) continue;
    if (step.first < FIRST_GATE_VALUE && !by_first.contains(g)) continue;
    if (step.second < FIRST_GATE_VALUE && !by_second.contains(g)) continue;
    const std::span<const uint64_t> targets = circuit.netlist[g];
    auto other =
        std::find_if(targets.begin(), targets.end(), [&](uint64_t t) { return t >= gate_count; });
    if (other != targets.end() && *other == gate_count + INPUT_COUNT) candidates.push_back(g);
  }
  return candidates;
}

// Gates on the longest chain to each value; the output's, or the deepest.
uint64_t chain_depth(const Replay& replay) {
  std::vector<uint32_t> depth(FIRST_GATE_VALUE + replay.steps.size(), 0);
  uint32_t deepest = 0;
  for (size_t k = 0; k < replay.steps.size(); ++k) {
    const ReplayStep& s = replay.steps[k];
    const uint32_t d = 1 + std::max(depth[s.first], depth[s.second]);
    depth[FIRST_GATE_VALUE + k] = d;
    deepest = std::max(deepest, d);
  }
  return replay.answered() ? depth[replay.output] : deepest;
}

void classify_end(const Circuit& circuit, RunVerdict& verdict) {
  if (verdict.message != NEVER_EVALUATED_OUTPUT) return;
  verdict.waiting = gates_left_waiting(circuit);
  if (!verdict.waiting.empty()) verdict.kind = RunVerdict::Kind::Stall;
}

}  // namespace

RunVerdict predict_run(const Circuit& circuit, const ReplayLimits& limits) {
  RunVerdict verdict;
  if (!fits_replay(circuit, limits)) {
    // Beyond the replay's numbers: one literal evaluation tells the outcome.
    EvalOutcome outcome = do_eval(0, circuit);
    verdict.replayed = false;
    verdict.kind = outcome.answered() ? RunVerdict::Kind::Output : RunVerdict::Kind::Fault;
    verdict.message = std::move(outcome.fault);
    classify_end(circuit, verdict);
    return verdict;
  }
  Replay replay = replay_evaluation(circuit);
  verdict.evaluations = replay.steps.size();
  verdict.depth = chain_depth(replay);
  if (!replay.answered()) {
    verdict.message = std::move(replay.fault);
    classify_end(circuit, verdict);
    return verdict;
  }
  verdict.kind = RunVerdict::Kind::Output;
  const ReplayStep& last = replay.steps[replay.output - FIRST_GATE_VALUE];
  verdict.output_op = last.op;
  verdict.output_gates = output_candidates(circuit, last);
  return verdict;
}

}  // namespace kiosk
