// The practical limit of evaluation, as a benchmark baseline: the circuit's
// gates put in topological order once, then evaluated over flat arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk::bench {

class StraightLine {
 public:
  // Requires a well-formed circuit.
  static StraightLine build(const Circuit& circuit);

  bool run(uint64_t pin) const;
  size_t gate_count() const { return first_.size(); }

 private:
  // Slots: 0 to 63 the inputs, 64 true, then the gates in topological order.
  std::vector<uint32_t> first_;
  std::vector<uint32_t> second_;
  std::vector<uint8_t> is_xor_;
  uint32_t output_ = 0;
  mutable std::vector<uint8_t> values_;
};

}  // namespace kiosk::bench
