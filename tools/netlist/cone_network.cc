/*
 * Rebuilds a cone gate by gate, recording for each of its values the network literal that carries
 * it.
 */
#include "netlist/cone_network.h"

#include <vector>

namespace kiosk {

LogicNetwork network_from_cone(const AnswerCone& cone) {
  NetworkBuilder builder(static_cast<uint32_t>(INPUT_COUNT));
  builder.reserve(cone.gates.size());
  std::vector<uint32_t> literal(CONE_GATE_VALUE + cone.gates.size());
  for (uint32_t i = 0; i < CONE_GATE_VALUE; ++i) literal[i] = input_literal(i);
  for (size_t k = 0; k < cone.gates.size(); ++k) {
    const ConeGate& g = cone.gates[k];
    // Gates must come after the values they read. `second` is looked up for NOT too, so it must be
    // a valid index there as well.
    const uint32_t a = literal[g.first];
    const uint32_t b = literal[g.second];
    literal[CONE_GATE_VALUE + k] = g.op == GateOp::NOT   ? invert(a)
                                   : g.op == GateOp::AND ? builder.add_and(a, b)
                                                         : builder.add_xor(a, b);
  }
  return std::move(builder).finish(literal[cone.output]);
}

}  // namespace kiosk
