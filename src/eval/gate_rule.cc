#include "eval/gate_rule.h"

#include "eval/eval_faults.h"

namespace kiosk {

GateStep::Kind gate_readiness(GateOp op, size_t values_held) {
  if (values_held >= 3) return GateStep::Kind::FAULT;
  if (op == GateOp::NOT) {
    if (values_held == 2) return GateStep::Kind::FAULT;
    return values_held == 1 ? GateStep::Kind::VALUE : GateStep::Kind::NOT_READY;
  }
  return values_held == 2 ? GateStep::Kind::VALUE : GateStep::Kind::NOT_READY;
}

std::string_view gate_fault(GateOp op, size_t values_held) {
  if (values_held >= 3) return TOO_MANY_INPUTS;
  if (op == GateOp::NOT && values_held == 2) return TOO_MANY_NOT_INPUTS;
  return {};
}

GateStep try_eval(const Gate& gate) {
  const GateInputs& in = gate.inputs;
  switch (gate_readiness(gate.op, in.size())) {
    case GateStep::Kind::NOT_READY: return {};
    case GateStep::Kind::FAULT:
      return {GateStep::Kind::FAULT, false, gate_fault(gate.op, in.size())};
    case GateStep::Kind::VALUE: break;
  }
  switch (gate.op) {
    case GateOp::AND: return {GateStep::Kind::VALUE, in[0] && in[1], {}};
    case GateOp::XOR: return {GateStep::Kind::VALUE, in[0] != in[1], {}};
    case GateOp::NOT: break;
  }
  return {GateStep::Kind::VALUE, !in[0], {}};
}

}  // namespace kiosk
