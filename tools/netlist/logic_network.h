// A combinational network of two-input AND and XOR nodes with inverted
// edges: the common form between netlist files (AIGER, BLIF) and circuits.
// Literals name a node and whether it is inverted: 2 * node + inverted.
#pragma once

#include <cstdint>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk {

inline constexpr uint32_t FALSE_LITERAL = 0;  // node 0 is the constant false
inline constexpr uint32_t TRUE_LITERAL = 1;

inline uint32_t literal_node(uint32_t literal) { return literal >> 1; }
inline bool literal_inverted(uint32_t literal) { return (literal & 1) != 0; }
inline uint32_t invert(uint32_t literal) { return literal ^ 1; }
inline uint32_t node_literal(uint32_t node) { return 2 * node; }
// Input i is node i + 1.
inline uint32_t input_literal(uint32_t i) { return node_literal(i + 1); }

struct NetworkGate {
  GateOp op = GateOp::AND;  // AND or XOR
  uint32_t a = 0;           // literals of nodes before this one
  uint32_t b = 0;
};

// Node 0 is the constant, nodes 1 to input_count the inputs (input i is
// node i + 1), node input_count + 1 + k the gate gates[k].
struct LogicNetwork {
  uint32_t input_count = 0;
  std::vector<NetworkGate> gates;
  uint32_t output = FALSE_LITERAL;

  uint32_t first_gate_node() const { return input_count + 1; }
  uint32_t node_count() const { return first_gate_node() + static_cast<uint32_t>(gates.size()); }
  bool is_gate(uint32_t node) const { return node >= first_gate_node(); }
  const NetworkGate& gate_of(uint32_t node) const { return gates[node - first_gate_node()]; }
};

// The largest network a literal can name: 2^31 nodes.
inline constexpr uint64_t MAX_NETWORK_NODES = uint64_t{1} << 31;

// Builds a network gate by gate, folding what needs no gate: a constant
// operand, two equal operands or one operand and its inverse. So a
// network built this way has no constant inside, only perhaps as its output.
// A gate beyond MAX_NETWORK_NODES nodes throws std::length_error.
class NetworkBuilder {
 public:
  explicit NetworkBuilder(uint32_t input_count) { network_.input_count = input_count; }

  uint32_t add_and(uint32_t a, uint32_t b);
  uint32_t add_xor(uint32_t a, uint32_t b);
  uint32_t add_or(uint32_t a, uint32_t b) { return invert(add_and(invert(a), invert(b))); }
  void reserve(size_t gates) { network_.gates.reserve(gates); }

  LogicNetwork finish(uint32_t output) &&;

 private:
  uint32_t add(GateOp op, uint32_t a, uint32_t b);
  LogicNetwork network_;
};

}  // namespace kiosk
