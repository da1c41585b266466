#include "eval/replay.h"

#include <algorithm>
#include <chrono>

#include "eval/entry_cycle.h"
#include "eval/eval_faults.h"
#include "eval/gate_rule.h"

namespace kiosk {
namespace {

constexpr uint32_t NONE = UINT32_MAX;

// From the clock and the stack's address (randomised per process): enough
// to keep a circuit from being built against the treap's priorities.
uint64_t unpredictable_seed() {
  const uint64_t clock =
      static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  int local = 0;
  return clock ^ (reinterpret_cast<uintptr_t>(&local) * 0x9e3779b97f4a7c15u);
}

// Only the first entry a gate gets in the queue can ever be taken up before
// the gate is evaluated: a gate waiting for its second value has exactly one
// entry, and any later entry lies behind it. So the cycle holds one entry
// per gate that has values and is not evaluated yet, plus at most one entry
// for the first value that reaches an evaluated gate: that one ends the
// evaluation with a fault when it is taken up, and any later one lies
// behind it.
class Replayer {
 public:
  explicit Replayer(const Circuit& circuit)
      : circuit_(circuit),
        gate_count_(static_cast<uint32_t>(circuit.gates.size())),
        cycle_(gate_count_ + 1, unpredictable_seed()) {}

  Replay run() {
    load_gates();
    if (seed()) propagate();
    return std::move(replay_);
  }

 private:
  // What the replay knows of a gate, in one place: most deliveries touch
  // all of it.
  struct alignas(16) GateState {
    uint32_t targets_begin = 0;  // its netlist entry: targets_[begin, next gate's begin)
    uint32_t first = 0;          // value numbers of the first two values
    uint32_t second = 0;
    GateOp op = GateOp::AND;
    uint8_t held = 0;  // values delivered so far, counted up to 3
    bool evaluated = false;
  };

  // Gate entries' targets: a gate number, or OTHER_TARGET plus an index
  // into other_targets_ for the rare node that is no gate.
  static constexpr uint32_t OTHER_TARGET = uint32_t{1} << 31;

  // The fault entry's id: one past the gates.
  uint32_t fault_entry() const { return gate_count_; }

  bool fail(std::string message) {
    replay_.fault = std::move(message);
    return false;
  }

  bool seed() {
    const uint64_t g_count = gate_count_;
    for (uint32_t i = 0; i < INPUT_COUNT; ++i) {
      const uint64_t node = g_count + i;
      if (circuit_.netlist.size() <= node) {
        return fail(index_out_of_bounds_message(circuit_.netlist.size(), node));
      }
      for (uint64_t t : circuit_.netlist[node]) {
        if (t >= g_count) return fail(index_out_of_bounds_message(g_count, t));
        deliver(static_cast<uint32_t>(t), i, /*seeding=*/true);
      }
    }
    return true;
  }

  // One pass in memory order over the gates and their entries, so that the
  // replay's jumps from gate to gate land in compact arrays instead of
  // chasing a separate heap block per gate. (When the netlist lacks gate
  // entries the seeding fails, and no gate's targets are ever looked at.)
  void load_gates() {
    const uint32_t with_entry = static_cast<uint32_t>(
        std::min<uint64_t>(gate_count_, circuit_.netlist.size()));
    size_t total = 0;
    for (uint32_t g = 0; g < with_entry; ++g) total += circuit_.netlist[g].size();
    targets_.reserve(total);
    gates_.reserve(gate_count_ + size_t{1});
    replay_.steps.reserve(gate_count_);
    for (uint32_t g = 0; g < gate_count_; ++g) {
      GateState& gate = gates_.emplace_back();
      gate.op = circuit_.gates[g].op;
      gate.targets_begin = static_cast<uint32_t>(targets_.size());
      if (g >= with_entry) continue;
      for (uint64_t t : circuit_.netlist[g]) {
        if (t < gate_count_) {
          targets_.push_back(static_cast<uint32_t>(t));
        } else {
          targets_.push_back(OTHER_TARGET | static_cast<uint32_t>(other_targets_.size()));
          other_targets_.push_back(t);
        }
      }
    }
    gates_.emplace_back().targets_begin = static_cast<uint32_t>(targets_.size());
  }

  // A value from `source` reaches gate `t`, which is not evaluated yet.
  void deliver(uint32_t t, uint32_t source, bool seeding) {
    GateState& gate = gates_[t];
    const uint8_t held = gate.held;
    if (held < 3) gate.held = static_cast<uint8_t>(held + 1);
    if (held == 0) {
      gate.first = source;
      const bool ready = gate.op == GateOp::NOT;
      if (seeding) {
        cycle_.append(t, ready);
      } else {
        cycle_.insert_before_current(t, ready);
      }
    } else if (held == 1) {
      gate.second = source;
      if (gate.op != GateOp::NOT) cycle_.mark_ready(t);
    }
  }

  static void count_late_value(GateState& gate) {
    if (gate.held < 3) ++gate.held;
  }

  // Gate g, under the cursor, delivers `value` to gate `target`.
  void deliver_from(uint32_t g, uint32_t target, uint32_t value) {
    if (target == g) {
      count_late_value(gates_[g]);  // its queue entry goes with the others
    } else if (gates_[target].evaluated) {
      count_late_value(gates_[target]);
      if (late_gate_ == NONE) {
        late_gate_ = target;
        cycle_.insert_before_current(fault_entry(), true);
      }
    } else {
      deliver(target, value, /*seeding=*/false);
    }
  }

  // A target that is no gate ends the evaluation: the output node with the
  // answer, anything else with a fault.
  void deliver_to_other(uint64_t t, uint32_t value) {
    const uint64_t output_node = uint64_t{gate_count_} + INPUT_COUNT;
    if (t < output_node) {
      fail(std::string(OUTPUT_TO_INPUT));
    } else if (t > output_node) {
      fail(no_such_gate_message(t));
    } else {
      replay_.output = value;
    }
  }

  // The replay's time goes into waiting for memory: a gate's state, its
  // targets, their states, all at scattered places. The next few ready
  // entries are known, so their loads can start early, each stage one
  // entry further ahead than the stage that needs it.
  void prefetch_ahead() const {
    const uint32_t third = cycle_.ready_after_current(2);
    if (third < gate_count_) __builtin_prefetch(&gates_[third]);
    const uint32_t second = cycle_.ready_after_current(1);
    if (second < gate_count_) __builtin_prefetch(targets_.data() + gates_[second].targets_begin);
    const uint32_t next = cycle_.ready_after_current(0);
    if (next < gate_count_) {
      const uint32_t begin = gates_[next].targets_begin;
      const uint32_t end = std::min(gates_[next + 1].targets_begin, begin + 4);
      for (uint32_t k = begin; k < end; ++k) {
        if ((targets_[k] & OTHER_TARGET) == 0) __builtin_prefetch(&gates_[targets_[k]]);
      }
    }
  }

  void propagate() {
    for (;;) {
      if (!cycle_.seek_ready()) {
        fail(std::string(NEVER_EVALUATED_OUTPUT));
        return;
      }
      const uint32_t entry = cycle_.current();
      const uint32_t g = entry == fault_entry() ? late_gate_ : entry;
      GateState& gate = gates_[g];
      if (entry == fault_entry() || gate_readiness(gate.op, gate.held) == GateStep::FAULT) {
        fail(std::string(gate_fault(gate.op, gate.held)));
        return;
      }

      const uint32_t value = FIRST_GATE_VALUE + static_cast<uint32_t>(replay_.steps.size());
      const bool unary = gate.op == GateOp::NOT;
      replay_.steps.push_back({gate.op, gate.first, unary ? gate.first : gate.second});
      gate.evaluated = true;
      prefetch_ahead();
      const uint32_t end = gates_[g + 1].targets_begin;
      for (uint32_t k = gate.targets_begin; k < end; ++k) {
        const uint32_t t = targets_[k];
        if ((t & OTHER_TARGET) != 0) {
          deliver_to_other(other_targets_[t & ~OTHER_TARGET], value);
          return;
        }
        deliver_from(g, t, value);
      }
      cycle_.erase_current();
    }
  }

  const Circuit& circuit_;
  const uint32_t gate_count_;
  std::vector<GateState> gates_;
  std::vector<uint32_t> targets_;
  std::vector<uint64_t> other_targets_;
  uint32_t late_gate_ = NONE;  // the gate of the fault entry
  EntryCycle cycle_;
  Replay replay_;
};

}  // namespace

bool fits_replay(const Circuit& circuit) {
  if (circuit.gates.size() >= (uint64_t{1} << 31) - INPUT_COUNT) return false;
  const size_t entries = std::min(circuit.gates.size(), circuit.netlist.size());
  uint64_t targets = 0;
  for (size_t g = 0; g < entries; ++g) targets += circuit.netlist[g].size();
  return targets < (uint64_t{1} << 31);
}

Replay replay_evaluation(const Circuit& circuit) { return Replayer(circuit).run(); }

}  // namespace kiosk
