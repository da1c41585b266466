// The replay of an evaluation: which gates a circuit evaluates, in which
// order, where each one's values come from, and how the evaluation ends.
// The PIN's bits never steer an evaluation, so one replay serves them all.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

struct Replay {
  std::vector<ReplayStep> steps;  // the evaluated gates, in order
  uint32_t output = 0;            // the value number that reaches the output node
  std::string fault;              // when not empty, how every evaluation ends

  bool answered() const { return fault.empty(); }
};

// Whether a circuit is small enough for the replay's 32-bit numbers: fewer
// than 2^31 - 64 gates and 2^31 targets in the gates' entries. Beyond that
// the circuit alone would take tens of gigabytes.
bool fits_replay(const Circuit& circuit);

// Runs the work queue once with values left out, in
// O((gates + deliveries) · log gates). Requires fits_replay(circuit).
Replay replay_evaluation(const Circuit& circuit);

}  // namespace kiosk
