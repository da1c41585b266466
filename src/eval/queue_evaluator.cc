#include "eval/queue_evaluator.h"

#include <deque>
#include <vector>

#include "eval/eval_faults.h"
#include "eval/gate_rule.h"

namespace kiosk {
namespace {

// The work queue. After a gate is evaluated every remaining entry of it
// must go while the others keep their order; instead of searching the
// queue, each entry carries a sequence number and the gate a cut-off below
// which its entries are dead. Dead entries are dropped when they reach the
// front.
class WorkQueue {
 public:
  explicit WorkQueue(size_t gates) : cutoff_(gates, 0), live_(gates, 0) {}

  size_t live() const { return total_live_; }

  void push(uint64_t gate) {
    entries_.push_back({gate, next_seq_++});
    ++live_[gate];
    ++total_live_;
  }

  // The front live entry's gate; requires live() > 0.
  uint64_t pop() {
    for (;;) {
      Entry e = entries_.front();
      entries_.pop_front();
      if (e.seq < cutoff_[e.gate]) continue;
      --live_[e.gate];
      --total_live_;
      return e.gate;
    }
  }

  // Removes every entry of `gate` in the queue, the ones just pushed too.
  void remove_all(uint64_t gate) {
    total_live_ -= live_[gate];
    live_[gate] = 0;
    cutoff_[gate] = next_seq_;
  }

 private:
  struct Entry {
    uint64_t gate;
    uint64_t seq;
  };
  std::deque<Entry> entries_;
  std::vector<uint64_t> cutoff_;
  std::vector<uint64_t> live_;
  uint64_t next_seq_ = 0;
  size_t total_live_ = 0;
};

}  // namespace

EvalOutcome evaluate(uint64_t pin, Circuit& copy) {
  std::vector<Gate>& gates = copy.gates;
  const Netlist& netlist = copy.netlist;
  const uint64_t g_count = gates.size();
  WorkQueue queue(gates.size());

  for (uint64_t i = 0; i < INPUT_COUNT; ++i) {
    const uint64_t node = g_count + i;
    if (netlist.size() <= node) {
      return EvalOutcome::faulted(index_out_of_bounds_message(netlist.size(), node));
    }
    const bool bit = (pin >> i) & 1;
    // The whole entry joins the queue before any target is checked; a bad
    // target ends the evaluation, so checking while pushing answers the same.
    for (uint64_t t : netlist[node]) {
      if (t >= g_count) {
        return EvalOutcome::faulted(index_out_of_bounds_message(g_count, t));
      }
      queue.push(t);
      gates[t].inputs.push_back(bit);
    }
  }

  // Counts steps since the last evaluation; once every live entry has been
  // sent to the back without one, nothing can change any more.
  size_t idle_steps = 0;
  for (;;) {
    if (queue.live() == 0) return EvalOutcome::faulted(std::string(NEVER_EVALUATED_OUTPUT));
    const uint64_t g = queue.pop();
    const GateStep step = try_eval(gates[g]);
    if (step.kind == GateStep::Kind::Fault) return EvalOutcome::faulted(std::string(step.fault));
    if (step.kind == GateStep::Kind::NotReady) {
      queue.push(g);
      if (++idle_steps >= queue.live()) {
        return EvalOutcome::faulted(std::string(NEVER_EVALUATED_OUTPUT));
      }
      continue;
    }
    idle_steps = 0;
    for (uint64_t t : netlist[g]) {
      if (t < g_count) {
        gates[t].inputs.push_back(step.value);
        queue.push(t);
      } else if (t < g_count + INPUT_COUNT) {
        return EvalOutcome::faulted(std::string(OUTPUT_TO_INPUT));
      } else if (t == g_count + INPUT_COUNT) {
        return EvalOutcome::answer(step.value);
      } else {
        return EvalOutcome::faulted(no_such_gate_message(t));
      }
    }
    queue.remove_all(g);
  }
}

}  // namespace kiosk
