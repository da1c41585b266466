// When a gate can be evaluated: a NOT gate with one value, an AND or XOR gate
// with two. Three values, or two at a NOT gate, are a fault; fewer wait.
#pragma once

#include <cstddef>
#include <string_view>

#include "circuit/circuit.h"

namespace kiosk {

struct GateStep {
  enum class Kind { NotReady, Value, Fault } kind = Kind::NotReady;
  bool value = false;
  std::string_view fault;  // one of the static texts of eval_faults.h
};

// The values a gate takes: one for NOT, two for AND and XOR.
inline constexpr size_t values_taken(GateOp op) { return op == GateOp::NOT ? 1 : 2; }

// Decided by the number of values held first and by the operation second.
GateStep try_eval(const Gate& gate);

// The same rule for a gate known only by its operation and its count of
// values, for evaluators that keep counts instead of the values.
GateStep::Kind gate_readiness(GateOp op, size_t values_held);
std::string_view gate_fault(GateOp op, size_t values_held);

}  // namespace kiosk
