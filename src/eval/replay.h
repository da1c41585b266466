// The replay of an evaluation: which gates a circuit evaluates, in which
// order, where each one's values come from, and how the evaluation ends.
// The PIN's bits never steer an evaluation, so one replay serves them all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bit_count.h"
#include "circuit/circuit.h"

namespace kiosk {

// Value numbers: 0 to 63 are the PIN's bits, 64 + k the output of the k-th
// evaluated gate.
inline constexpr uint32_t FIRST_GATE_VALUE = 64;

struct ReplayStep {
  GateOp op = GateOp::AND;
  uint32_t first = 0;   // value number of the gate's first value
  uint32_t second = 0;  // of its second; equal to `first` for NOT
};

// A step in eight bytes, as the replay records it: value numbers stay below
// 2^31, so the top bits of the two carry the operation.
class PackedStep {
 public:
  PackedStep(GateOp op, uint32_t first, uint32_t second)
      : first_(first | ((static_cast<uint32_t>(op) & 1) << 31)),
        second_(second | ((static_cast<uint32_t>(op) >> 1) << 31)) {}

  GateOp op() const { return static_cast<GateOp>((first_ >> 31) | ((second_ >> 31) << 1)); }
  uint32_t first() const { return first_ & ~TOP; }
  uint32_t second() const { return second_ & ~TOP; }

 private:
  static constexpr uint32_t TOP = uint32_t{1} << 31;
  uint32_t first_;
  uint32_t second_;
};

template <typename Step>
struct BasicReplay {
  std::vector<Step> steps;  // the evaluated gates, in order
  uint32_t output = 0;      // the value number that reaches the output node
  std::string fault;        // when not empty, how every evaluation ends

  bool answered() const { return fault.empty(); }
};

using Replay = BasicReplay<ReplayStep>;
using PackedReplay = BasicReplay<PackedStep>;

// The largest circuit the replay takes: its value numbers and target
// positions are 32-bit with the top bit spare, so fewer than 2^31 - 64 gates
// and 2^31 targets in the gates' entries. Beyond that the circuit alone would
// take tens of gigabytes. Callers fall back to copying evaluations beyond
// the limits; tests pass small limits to reach those roads.
struct ReplayLimits {
  uint64_t gates = (uint64_t{1} << 31) - 64;  // gates must stay below this
  uint64_t targets = uint64_t{1} << 31;       // targets of gates' entries, below this
};

inline constexpr ReplayLimits REPLAY_LIMITS{};

// Whether a circuit is within `limits`.
bool fits_replay(const Circuit& circuit, const ReplayLimits& limits = REPLAY_LIMITS);

// The queue runs as a plain ring until entries that come round still
// waiting outnumber its length, the work done and this slack; then it moves
// to a structure that skips them. The slack changes the speed, never the
// replay.
inline constexpr uint64_t ROTATION_SLACK = 1024;

// Runs the work queue once with values left out, in
// O((gates + deliveries) · log gates). Requires fits_replay(circuit).
PackedReplay replay_packed(const Circuit& circuit, uint64_t rotation_slack = ROTATION_SLACK);

// The same, one plain step per evaluated gate.
Replay replay_evaluation(const Circuit& circuit, uint64_t rotation_slack = ROTATION_SLACK);

// The steps that a replay's output depends on, found by one backward sweep,
// as a bit set by step with the number of them before each 64-step word:
// step k's place among them is a lookup and a population count, without an
// array of a word per step. Whether a step is needed is a coin toss, so the
// passes over the steps take no branch on it. The replay must have answered.
class NeededSteps {
 public:
  explicit NeededSteps(const PackedReplay& replay);

  bool needed(size_t k) const { return ((bits_[k / 64] >> (k % 64)) & 1) != 0; }
  uint32_t count() const { return count_; }
  // Needed steps before step k.
  uint32_t rank(size_t k) const {
    const uint64_t below = (uint64_t{1} << (k % 64)) - 1;
    return before_[k / 64] + count_bits(bits_[k / 64] & below);
  }

 private:
  // Marks the step that computes `value`, when `keep` and there is one (a
  // PIN bit goes to the spare bit past the steps instead).
  void mark(uint32_t value, bool keep) {
    const size_t k = value >= FIRST_GATE_VALUE ? value - FIRST_GATE_VALUE : spare_bit_;
    bits_[k / 64] |= uint64_t{keep} << (k % 64);
  }

  size_t spare_bit_;
  std::vector<uint64_t> bits_;
  std::vector<uint32_t> before_;
  uint32_t count_ = 0;
};

// The value numbered `output` for `pin` when `steps` run one by one over
// booleans: the literal reading of a replay's record, or of a cut of it
// whose steps keep the same numbering. Linear in the steps.
bool steps_value(const std::vector<ReplayStep>& steps, uint32_t output, uint64_t pin);

}  // namespace kiosk
