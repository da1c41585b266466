#include "eval/replay.h"

#include <algorithm>
#include <cassert>
#include <chrono>
#include <memory>
#include <optional>

#include "eval/entry_cycle.h"
#include "eval/eval_faults.h"
#include "eval/gate_rule.h"
#include "eval/ring_queue.h"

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

// A gate's state in one byte, so that the states of a million gates stay
// in cache: the values delivered so far (counted up to 3), whether it has
// been evaluated, and its operation.
constexpr uint8_t HELD = 3;
constexpr uint8_t EVALUATED = 4;
constexpr int OP_SHIFT = 3;
constexpr uint8_t KIND_BITS = 0x1f;

// In the replay's copy of the gates' targets: a node that is no gate.
constexpr uint32_t OTHER_TARGET = UINT32_MAX;

GateOp op_of(uint8_t state) { return static_cast<GateOp>(state >> OP_SHIFT); }
uint8_t held_of(uint8_t state) { return state & HELD; }

// Only the first entry a gate gets in the queue can ever be taken up before
// the gate is evaluated: a gate waiting for its second value has exactly one
// entry, and any later entry lies behind it. So the queue holds one entry
// per gate that has values and is not evaluated yet, plus at most one entry
// for the first value that reaches an evaluated gate: that one ends the
// evaluation with a fault when it is taken up, and any later one lies
// behind it.
//
// The queue runs as a plain ring while entries are mostly ready when they
// come round. When too many come round still waiting, it moves to an
// EntryCycle, and back to the ring once most of the cycle is ready or one
// gate is about to feed a large part of it. Each move costs the queue's
// length, paid for by the rotations, ready entries or deliveries that
// caused it, so the whole replay stays O((gates + deliveries) · log gates).
class Replayer {
 public:
  Replayer(const Circuit& circuit, uint64_t rotation_slack)
      : circuit_(circuit),
        rotation_slack_(rotation_slack),
        gate_count_(static_cast<uint32_t>(circuit.gates.size())),
        state_(new uint8_t[gate_count_ + size_t{1}]),
        sources_(new uint32_t[2 * size_t{gate_count_}]),
        // Room for every gate and the fault entry.
        ring_(gate_count_ + size_t{1}) {
    for (uint8_t s = 0; s <= KIND_BITS; ++s) {
      kind_[s] =
          op_of(s) > GateOp::NOT ? GateStep::Kind::NotReady : gate_readiness(op_of(s), held_of(s));
    }
    state_[fault_entry()] = HELD;  // taken up, it ends the evaluation
  }

  PackedReplay run() {
    if (!seed()) return std::move(replay_);
    replay_.steps.reserve(gate_count_);
    while (run_ring() && run_cycle()) {
    }
    return std::move(replay_);
  }

 private:
  // The fault entry's id: one past the gates.
  uint32_t fault_entry() const { return gate_count_; }

  GateStep::Kind kind(uint32_t entry) const { return kind_[state_[entry] & KIND_BITS]; }

  bool fail(std::string message) {
    replay_.fault = std::move(message);
    return false;
  }

  bool fail_at(uint32_t entry) {
    const uint32_t g = entry == fault_entry() ? late_gate_ : entry;
    return fail(std::string(gate_fault(op_of(state_[g]), held_of(state_[g]))));
  }

  // One pass in memory order over the gates and their entries: the
  // replay then jumps from gate to gate in arrays a fraction of the
  // netlist's size, instead of missing the cache on every jump.
  void load_gates() {
    const Netlist& netlist = circuit_.netlist;
    const std::span<const uint64_t> all = netlist.all_targets();
    const size_t total = netlist.entry_begin(gate_count_);
    targets_.reset(new uint32_t[total == 0 ? 1 : total]);
    for (size_t k = 0; k < total; ++k) {
      const uint64_t t = all[k];
      targets_[k] = t < gate_count_ ? static_cast<uint32_t>(t) : OTHER_TARGET;
    }
    begins_.reset(new uint32_t[gate_count_ + size_t{1}]);
    for (uint32_t g = 0; g <= gate_count_; ++g) {
      begins_[g] = static_cast<uint32_t>(netlist.entry_begin(g));
    }
  }

  bool seed() {
    const uint64_t g_count = gate_count_;
    const Netlist& netlist = circuit_.netlist;
    // The gates' entries are looked at only once the seeding has found
    // the netlist long enough.
    for (uint32_t g = 0; g < gate_count_; ++g) {
      state_[g] = static_cast<uint8_t>(static_cast<uint8_t>(circuit_.gates[g].op) << OP_SHIFT);
    }
    if (netlist.size() >= g_count + INPUT_COUNT) load_gates();
    for (uint32_t i = 0; i < INPUT_COUNT; ++i) {
      const uint64_t node = g_count + i;
      if (netlist.size() <= node) return fail(index_out_of_bounds_message(netlist.size(), node));
      for (uint64_t t : netlist[node]) {
        if (t >= g_count) return fail(index_out_of_bounds_message(g_count, t));
        deliver_in_ring(static_cast<uint32_t>(t), i);
      }
    }
    return true;
  }

  // A value numbered `value` reaches gate `t`, with the queue a ring. The
  // common cases, a first or a second value, take no branch on which.
  void deliver_in_ring(uint32_t t, uint32_t value) {
    const uint8_t state = state_[t];
    if ((state & (EVALUATED | 2)) != 0) return deliver_late(t, state);
    const uint8_t held = held_of(state);
    sources_[2 * size_t{t} + held] = value;
    state_[t] = static_cast<uint8_t>(state + 1);
    ring_.push_back_if(t, held == 0);
  }

  // The same with the queue a cycle, which must learn of every entry that
  // becomes ready.
  void deliver_in_cycle(uint32_t t, uint32_t value) {
    const uint8_t state = state_[t];
    if ((state & (EVALUATED | 2)) != 0) return deliver_late(t, state);
    const uint8_t after = static_cast<uint8_t>(state + 1);
    state_[t] = after;
    const bool ready = kind_[after & KIND_BITS] != GateStep::Kind::NotReady;
    if (held_of(state) == 0) {
      sources_[2 * size_t{t}] = value;
      cycle_->insert_before_current(t, ready);
    } else {
      sources_[2 * size_t{t} + 1] = value;
      if (ready) cycle_->mark_ready(t);  // a NOT gate is ready already
    }
  }

  // A value beyond the second, or one for an evaluated gate: only counted,
  // for the fault it causes when the gate is taken up again.
  void deliver_late(uint32_t t, uint8_t state) {
    if (held_of(state) < 3) state_[t] = static_cast<uint8_t>(state + 1);
    if ((state & EVALUATED) == 0) return;  // its entry stands in the queue
    // An evaluated gate's queue entries are gone, the one it just added
    // for itself among them; a value from another gate adds the entry
    // that ends the evaluation.
    if (t != evaluating_ && late_gate_ == NONE) {
      late_gate_ = t;
      if (cycle_active_) {
        cycle_->insert_before_current(fault_entry(), true);
      } else {
        ring_.push_back(fault_entry());
      }
    }
  }

  // A target that is no gate ends the evaluation: the output node with the
  // answer, anything else with a fault.
  bool deliver_to_other(uint64_t t, uint32_t value) {
    const uint64_t output_node = uint64_t{gate_count_} + INPUT_COUNT;
    if (t < output_node) return fail(std::string(OUTPUT_TO_INPUT));
    if (t > output_node) return fail(no_such_gate_message(t));
    replay_.output = value;
    return false;
  }

  // Evaluates gate `g`, which is ready; false when the evaluation ends.
  // (Propagation starts only once seeding has found the netlist long
  // enough, so load_gates() has run.)
  template <bool IN_CYCLE>
  bool evaluate(uint32_t g) {
    const uint8_t state = state_[g];
    const GateOp op = op_of(state);
    const uint32_t value = FIRST_GATE_VALUE + static_cast<uint32_t>(replay_.steps.size());
    const uint32_t first = sources_[2 * size_t{g}];
    replay_.steps.emplace_back(op, first, op == GateOp::NOT ? first : sources_[2 * size_t{g} + 1]);
    state_[g] = static_cast<uint8_t>(state | EVALUATED);
    evaluating_ = g;
    const uint32_t begin = begins_[g];
    const uint32_t end = begins_[g + size_t{1}];
    for (uint32_t k = begin; k < end; ++k) {
      const uint32_t t = targets_[k];
      if (t == OTHER_TARGET) return deliver_to_other(circuit_.netlist.all_targets()[k], value);
      if constexpr (IN_CYCLE) {
        deliver_in_cycle(t, value);
      } else {
        deliver_in_ring(t, value);
      }
    }
    return true;
  }

  uint64_t fan_out(uint32_t g) const { return begins_[g + size_t{1}] - begins_[g]; }

  // The queue as a ring; true when it moves to the cycle.
  bool run_ring() {
    uint64_t budget = ring_.size() + rotation_slack_;
    size_t idle = 0;  // entries sent round since the last evaluation
    for (;;) {
      if (ring_.empty()) return fail(std::string(NEVER_EVALUATED_OUTPUT));
      const uint32_t entry = ring_.pop_front();
      switch (kind(entry)) {
        case GateStep::Kind::NotReady:
          ring_.push_back(entry);
          // A whole round without an evaluation changes nothing any more.
          if (++idle >= ring_.size()) return fail(std::string(NEVER_EVALUATED_OUTPUT));
          if (budget-- == 0) return true;
          continue;
        case GateStep::Kind::Fault: return fail_at(entry);
        case GateStep::Kind::Value: break;
      }
      idle = 0;
      budget += 1 + fan_out(entry);
      if (!evaluate<false>(entry)) return false;
    }
  }

  // The queue as a cycle; true when it moves back to the ring.
  bool run_cycle() {
    if (!cycle_) cycle_.emplace(gate_count_ + 1, unpredictable_seed());
    cycle_->clear();
    while (!ring_.empty()) {
      const uint32_t entry = ring_.pop_front();
      cycle_->append(entry, kind(entry) != GateStep::Kind::NotReady);
    }
    cycle_active_ = true;
    for (;;) {
      if (!cycle_->seek_ready()) return fail(std::string(NEVER_EVALUATED_OUTPUT));
      const uint32_t entry = cycle_->current();
      if (kind(entry) == GateStep::Kind::Fault) return fail_at(entry);
      const uint64_t size = cycle_->size();
      if (2 * cycle_->ready_count() >= size || 4 * fan_out(entry) >= size) {
        cycle_->for_each_from_current([this](uint32_t id) { ring_.push_back(id); });
        cycle_active_ = false;
        return true;
      }
      if (!evaluate<true>(entry)) return false;
      cycle_->erase_current();
    }
  }

  const Circuit& circuit_;
  const uint64_t rotation_slack_;
  const uint32_t gate_count_;
  std::unique_ptr<uint32_t[]> begins_;   // gate g's targets: targets_[begins_[g], begins_[g + 1])
  std::unique_ptr<uint32_t[]> targets_;  // a gate number, or OTHER_TARGET
  std::unique_ptr<uint8_t[]> state_;     // by gate, and the fault entry's
  std::unique_ptr<uint32_t[]> sources_;  // by gate: value numbers of its first two values
  GateStep::Kind kind_[KIND_BITS + 1];   // a gate's readiness (gate_rule.h) by state
  uint32_t late_gate_ = NONE;            // the gate of the fault entry
  uint32_t evaluating_ = NONE;
  RingQueue ring_;
  std::optional<EntryCycle> cycle_;
  bool cycle_active_ = false;
  PackedReplay replay_;
};

}  // namespace

bool fits_replay(const Circuit& circuit, const ReplayLimits& limits) {
  if (circuit.gates.size() >= limits.gates) return false;
  const Netlist& netlist = circuit.netlist;
  const uint64_t targets = circuit.gates.size() < netlist.size()
                               ? netlist.entry_begin(circuit.gates.size())
                               : netlist.all_targets().size();
  return targets < limits.targets;
}

PackedReplay replay_packed(const Circuit& circuit, uint64_t rotation_slack) {
  assert(fits_replay(circuit));
  return Replayer(circuit, rotation_slack).run();
}

Replay replay_evaluation(const Circuit& circuit, uint64_t rotation_slack) {
  PackedReplay packed = replay_packed(circuit, rotation_slack);
  Replay replay;
  replay.steps.reserve(packed.steps.size());
  for (const PackedStep& s : packed.steps) replay.steps.push_back({s.op(), s.first(), s.second()});
  replay.output = packed.output;
  replay.fault = std::move(packed.fault);
  return replay;
}

NeededSteps::NeededSteps(const PackedReplay& replay)
    : spare_bit_(replay.steps.size()), bits_(spare_bit_ / 64 + 1, 0), before_(bits_.size(), 0) {
  mark(replay.output, true);
  for (size_t k = replay.steps.size(); k-- > 0;) {
    const bool keep = needed(k);
    mark(replay.steps[k].first(), keep);
    mark(replay.steps[k].second(), keep);
  }
  bits_.back() &= ~(uint64_t{1} << (spare_bit_ % 64));
  uint32_t count = 0;
  for (size_t w = 0; w < bits_.size(); ++w) {
    before_[w] = count;
    count += count_bits(bits_[w]);
  }
  count_ = count;
}

bool steps_value(const std::vector<ReplayStep>& steps, uint32_t output, uint64_t pin) {
  std::vector<bool> values(FIRST_GATE_VALUE + steps.size());
  for (uint32_t i = 0; i < FIRST_GATE_VALUE; ++i) values[i] = ((pin >> i) & 1) != 0;
  for (size_t k = 0; k < steps.size(); ++k) {
    const ReplayStep& s = steps[k];
    const bool a = values.at(s.first);
    const bool b = values.at(s.second);
    values[FIRST_GATE_VALUE + k] = s.op == GateOp::AND ? a && b : s.op == GateOp::XOR ? a != b : !a;
  }
  return values.at(output);
}

}  // namespace kiosk
