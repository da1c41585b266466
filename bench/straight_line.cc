/*
 * Passes slot numbers along the wires and emits a gate once its last operand has arrived; a run
 * then computes the gates in that order. Both steps share one slot numbering. A run writes to a
 * scratch array kept in the object, so concurrent runs on one object would race.
 */
#include "bench/straight_line.h"

namespace kiosk::bench {

StraightLine StraightLine::build(const Circuit& circuit) {
  const uint64_t g = circuit.gates.size();
  std::vector<uint32_t> missing(g);  // values still to come
  std::vector<std::vector<uint32_t>> sources(g);
  for (uint64_t k = 0; k < g; ++k) missing[k] = circuit.gates[k].op == GateOp::NOT ? 1 : 2;

  StraightLine line;
  std::vector<uint32_t> slot_of(g);
  std::vector<uint64_t> ready;
  auto deliver = [&](uint64_t target, uint32_t slot) {
    sources[target].push_back(slot);
    if (--missing[target] == 0) ready.push_back(target);
  };
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) {
    for (uint64_t t : circuit.netlist[g + i]) deliver(t, i);
  }
  bool output_found = false;
  // ready is both queue and final order: deliver appends to it while the loop runs, hence the
  // index.
  for (size_t next = 0; next < ready.size(); ++next) {
    const uint64_t gate = ready[next];
    const uint32_t slot = 65 + static_cast<uint32_t>(line.first_.size());
    const GateOp op = circuit.gates[gate].op;
    line.first_.push_back(sources[gate][0]);
    // NOT becomes XOR with the constant true in slot 64: 1 ^ 1 = 0.
    line.second_.push_back(op == GateOp::NOT ? 64 : sources[gate][1]);
    line.is_xor_.push_back(op == GateOp::AND ? 0 : 0xff);
    slot_of[gate] = slot;
    for (uint64_t t : circuit.netlist[gate]) {
      if (t < g) {
        deliver(t, slot);
      } else if (!output_found) {
        output_found = true;
        line.output_ = slot;
      }
    }
  }
  return line;
}

bool StraightLine::run(uint64_t pin) const {
  values_.resize(65 + first_.size());
  uint8_t* v = values_.data();
  for (uint32_t i = 0; i < INPUT_COUNT; ++i) v[i] = static_cast<uint8_t>((pin >> i) & 1);
  v[64] = 1;
  const size_t n = first_.size();
  for (size_t k = 0; k < n; ++k) {
    const uint8_t a = v[first_[k]];
    const uint8_t b = v[second_[k]];
    const uint8_t x = is_xor_[k];
    // The mask picks XOR or AND without a branch: for a = b = 1, 0xff gives 0 and 0 gives 1.
    v[65 + k] = static_cast<uint8_t>(((a ^ b) & x) | (a & b & ~x));
  }
  return v[output_] != 0;
}

}  // namespace kiosk::bench
