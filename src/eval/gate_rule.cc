/*
 * Compares the count of held values with what the operation takes; try_eval() reads the values
 * only once the two are equal, so its indexing stays in range.
 */
#include "eval/gate_rule.h"

#include "eval/eval_faults.h"

namespace kiosk {

GateStep::Kind gate_readiness(GateOp op, size_t values_held) {
  if (values_held > values_taken(op)) return GateStep::Kind::Fault;
  return values_held == values_taken(op) ? GateStep::Kind::Value : GateStep::Kind::NotReady;
}

std::string_view gate_fault(GateOp op, size_t values_held) {
  // Tested before the operation's own limit: a NOT gate holding three values gets this text, one
  // holding two gets the next.
  if (values_held > 2) return TOO_MANY_INPUTS;
  if (values_held > values_taken(op)) return TOO_MANY_NOT_INPUTS;
  return {};
}

GateStep try_eval(const Gate& gate) {
  const GateInputs& in = gate.inputs;
  switch (gate_readiness(gate.op, in.size())) {
    case GateStep::Kind::NotReady: return {};
    case GateStep::Kind::Fault:
      return {GateStep::Kind::Fault, false, gate_fault(gate.op, in.size())};
    case GateStep::Kind::Value: break;
  }
  switch (gate.op) {
    case GateOp::AND: return {GateStep::Kind::Value, in[0] && in[1], {}};
    case GateOp::XOR: return {GateStep::Kind::Value, in[0] != in[1], {}};
    case GateOp::NOT: break;
  }
  return {GateStep::Kind::Value, !in[0], {}};
}

}  // namespace kiosk
