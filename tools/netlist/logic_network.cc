/*
 * Appends gates to a network, but first returns an existing literal where the operands already
 * settle the result, so a call need not create a node.
 */
#include "netlist/logic_network.h"

#include <stdexcept>
#include <utility>

namespace kiosk {

uint32_t NetworkBuilder::add_and(uint32_t a, uint32_t b) {
  if (a == FALSE_LITERAL || b == FALSE_LITERAL || a == invert(b)) return FALSE_LITERAL;
  if (a == TRUE_LITERAL || a == b) return b;
  if (b == TRUE_LITERAL) return a;
  return add(GateOp::AND, a, b);
}

uint32_t NetworkBuilder::add_xor(uint32_t a, uint32_t b) {
  // On one shared node the literals are either equal or opposite; two constants end here too.
  if (literal_node(a) == literal_node(b)) return a == b ? FALSE_LITERAL : TRUE_LITERAL;
  // XOR with the constant passes or inverts the other operand.
  if (literal_node(a) == 0) return b ^ (a & 1);
  if (literal_node(b) == 0) return a ^ (b & 1);
  return add(GateOp::XOR, a, b);
}

uint32_t NetworkBuilder::add(GateOp op, uint32_t a, uint32_t b) {
  if (network_.node_count() >= MAX_NETWORK_NODES)
    throw std::length_error("more than 2^31 nodes in a logic network");
  network_.gates.push_back({op, a, b});
  // Counted after the push, so the last node is the new gate.
  return node_literal(network_.node_count() - 1);
}

LogicNetwork NetworkBuilder::finish(uint32_t output) && {
  network_.output = output;
  return std::move(network_);
}

}  // namespace kiosk
