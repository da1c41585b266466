// Helpers for the evaluator tests: small circuits written as wiring lists,
// and readable failure output for outcomes.
#pragma once

#include <ostream>
#include <vector>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"

namespace kiosk {

struct Wiring {
  uint64_t node;
  std::vector<uint64_t> targets;
};

// A circuit whose netlist has `entries` entries (G + 64 unless given), all
// empty except those wired.
inline Circuit circuit_of(std::vector<GateOp> ops, std::vector<Wiring> wiring, size_t entries = 0) {
  Circuit c;
  for (GateOp op : ops) c.gates.push_back(Gate{op, {}});
  std::vector<std::vector<uint64_t>> net(entries != 0 ? entries : ops.size() + INPUT_COUNT);
  for (Wiring& w : wiring) net.at(w.node) = std::move(w.targets);
  c.netlist = net;
  return c;
}

inline void PrintTo(const EvalOutcome& outcome, std::ostream* out) {
  if (outcome.answered()) {
    *out << "answer " << (outcome.value ? "true" : "false");
  } else {
    *out << "fault \"" << outcome.fault << '"';
  }
}

}  // namespace kiosk
