#include "netlist/network_reach.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kiosk {

namespace {

// By node: whether the output's cone holds it.
std::vector<bool> cone_nodes(const LogicNetwork& network) {
  std::vector<bool> read(network.node_count(), false);
  read[literal_node(network.output)] = true;
  for (uint32_t node = network.node_count(); node-- > network.first_gate_node();) {
    if (!read[node]) continue;
    read[literal_node(network.gate_of(node).a)] = true;
    read[literal_node(network.gate_of(node).b)] = true;
  }
  return read;
}

}  // namespace

NetworkReach network_reach(const LogicNetwork& network) {
  NetworkReach reach;
  if (literal_node(network.output) == 0) {
    reach.constant = literal_inverted(network.output);
    return reach;
  }
  const std::vector<bool> read = cone_nodes(network);
  for (uint32_t i = 0; i < network.input_count; ++i) {
    // The shifted one is 64 bits wide because i can reach 63.
    if (read[i + 1]) reach.inputs_read |= uint64_t{1} << i;
  }
  return reach;
}

ConeInputs cone_inputs(const LogicNetwork& network) {
  ConeInputs inputs;
  if (literal_node(network.output) == 0) return inputs;
  const std::vector<bool> read = cone_nodes(network);
  for (uint32_t i = 0; i < network.input_count; ++i) {
    if (!read[i + 1]) continue;
    ++inputs.count;
    inputs.highest = i;
  }
  return inputs;
}

LogicNetwork cone_over_inputs(const LogicNetwork& network, uint32_t count) {
  const std::vector<bool> read = cone_nodes(network);
  // By old node: its literal in the new network. The default serves node 0, the constant false.
  std::vector<uint32_t> literal(network.node_count(), FALSE_LITERAL);
  for (uint32_t i = 0; i < count && i < network.input_count; ++i) literal[i + 1] = input_literal(i);
  // The low bit of a literal is its inversion, carried over by XOR: where the node's new literal
  // is 12, an inverted reader gets 13, and where it is 13, it gets 12.
  auto mapped = [&](uint32_t lit) { return literal[literal_node(lit)] ^ (lit & 1); };
  NetworkBuilder builder(count);
  // Upward order, so that both operands of a gate are mapped before the gate is added.
  for (uint32_t node = network.first_gate_node(); node < network.node_count(); ++node) {
    if (!read[node]) continue;
    const NetworkGate& g = network.gate_of(node);
    literal[node] = g.op == GateOp::AND ? builder.add_and(mapped(g.a), mapped(g.b))
                                        : builder.add_xor(mapped(g.a), mapped(g.b));
  }
  return std::move(builder).finish(mapped(network.output));
}

std::optional<bool> constant_with_inputs_from_false(const LogicNetwork& network, uint32_t count) {
  return network_reach(cone_over_inputs(network, std::min(count, network.input_count))).constant;
}

}  // namespace kiosk
