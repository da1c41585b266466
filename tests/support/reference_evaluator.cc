#include "support/reference_evaluator.h"

#include <string>
#include <vector>

namespace kiosk::testing {
namespace {

EvalOutcome out_of_bounds(uint64_t len, uint64_t index) {
  return EvalOutcome::faulted("index out of bounds: the len is " + std::to_string(len) +
                              " but the index is " + std::to_string(index));
}

EvalOutcome never_evaluated() { return EvalOutcome::faulted("Never evaluated the output gate!"); }

}  // namespace

EvalOutcome reference_evaluate(uint64_t pin, Circuit copy) {
  const uint64_t g_count = copy.gates.size();
  std::vector<uint64_t> queue;

  for (uint64_t i = 0; i < 64; ++i) {
    const uint64_t n = g_count + i;
    if (copy.netlist.size() <= n) return out_of_bounds(copy.netlist.size(), n);
    for (uint64_t t : copy.netlist[n]) queue.push_back(t);
    for (uint64_t t : copy.netlist[n]) {
      if (t >= g_count) return out_of_bounds(g_count, t);
      copy.gates[t].inputs.push_back(((pin >> i) & 1) != 0);
    }
  }

  size_t idle_steps = 0;
  for (;;) {
    if (queue.empty()) return never_evaluated();
    const uint64_t g = queue.front();
    queue.erase(queue.begin());

    const Gate& gate = copy.gates[g];
    const GateInputs& in = gate.inputs;
    bool ready = false;
    bool v = false;
    if (in.size() >= 3) return EvalOutcome::faulted("Too many inputs for one gate!");
    if (in.size() == 2) {
      if (gate.op == GateOp::NOT) return EvalOutcome::faulted("Too many inputs for NOT gate!");
      ready = true;
      v = gate.op == GateOp::AND ? (in[0] && in[1]) : (in[0] != in[1]);
    } else if (in.size() == 1 && gate.op == GateOp::NOT) {
      ready = true;
      v = !in[0];
    }
    if (!ready) {
      queue.push_back(g);
      if (++idle_steps >= queue.size()) return never_evaluated();
      continue;
    }
    idle_steps = 0;

    for (uint64_t t : copy.netlist[g]) {
      if (t < g_count) {
        copy.gates[t].inputs.push_back(v);
        queue.push_back(t);
      } else if (t < g_count + 64) {
        return EvalOutcome::faulted("Can't output to the input!");
      } else if (t == g_count + 64) {
        return EvalOutcome::answer(v);
      } else {
        return EvalOutcome::faulted("Hang on, there's no gate " + std::to_string(t));
      }
    }
    std::erase(queue, g);
  }
}

}  // namespace kiosk::testing
