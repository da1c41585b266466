/*
 * Marks backwards from the output which nodes are read plainly or inverted, plans a gate for each
 * value that needs one, then turns the gates' sources into the reader lists that the circuit's
 * netlist holds. Circuit nodes are numbered gates first, then the INPUT_COUNT inputs, then the
 * output node. So the order of steps matters: the gates are counted before an input can be
 * numbered, and the count must equal the number of gates planned afterwards.
 */
#include "netlist/network_circuit.h"

#include <algorithm>
#include <vector>

namespace kiosk {
namespace {

constexpr uint8_t PLAIN = 1;     // the node's value is read as it is
constexpr uint8_t INVERTED = 2;  // and inverted

// Sources below the gate count are gates, those from it on are inputs.
struct GatePlan {
  GateOp op;
  uint64_t first;   // circuit node of the first value
  uint64_t second;  // of the second; unused for NOT
};

// How each node is read within the output's cone: PLAIN, INVERTED, both or
// neither (outside the cone).
std::vector<uint8_t> reads_in_cone(const LogicNetwork& network) {
  std::vector<uint8_t> reads(network.node_count(), 0);
  auto read = [&](uint32_t literal) {
    reads[literal_node(literal)] |= literal_inverted(literal) ? INVERTED : PLAIN;
  };
  read(network.output);
  // Gates read only lower nodes, so going down reaches a gate after all its readers, when its
  // marks are complete and can decide whether its operands belong to the cone.
  for (uint32_t node = network.node_count(); node-- > network.first_gate_node();) {
    if (reads[node] == 0) continue;
    read(network.gate_of(node).a);
    read(network.gate_of(node).b);
  }
  return reads;
}

class Planner {
 public:
  Planner(const LogicNetwork& network, std::vector<uint8_t> reads)
      : network_(network),
        reads_(std::move(reads)),
        plain_(reads_.size()),
        inverted_(reads_.size()) {}

  NetworkCircuit plan() {
    const uint64_t gate_count = count_gates();
    // input_node() adds this count, so it is set before the loop. For bit 0 AND NOT bit 1 it is 2:
    // the bits are nodes 2 and 3, the NOT is gate 0 reading 3, the AND is gate 1 reading 2 and 0.
    gate_count_ = gate_count;
    plans_.reserve(gate_count);
    for (uint32_t node = 0; node < network_.node_count(); ++node) {
      if (reads_[node] == 0) continue;
      if (node == 0) {
        plain_[0] = add({GateOp::XOR, input_node(0), input_node(0)});
      } else if (network_.is_gate(node)) {
        const NetworkGate& g = network_.gate_of(node);
        plain_[node] = add({g.op, source(g.a), source(g.b)});
      } else {
        plain_[node] = input_node(node - 1);
      }
      if ((reads_[node] & INVERTED) != 0) inverted_[node] = add({GateOp::NOT, plain_[node], 0});
    }
    uint64_t output_gate = source(network_.output);
    // A source at or above the count is an input, while the output needs a gate to drive it. This
    // is the extra gate that output_is_plain_input() adds to the count, and it takes the last
    // number.
    if (output_gate >= gate_count) output_gate = add({GateOp::AND, output_gate, output_gate});
    return build(output_gate);
  }

 private:
  bool output_is_plain_input() const {
    const uint32_t node = literal_node(network_.output);
    return !literal_inverted(network_.output) && node != 0 && !network_.is_gate(node);
  }

  // Mirrors the cases in which plan() adds a gate; a difference between the two would make input
  // numbers overlap gates or leave a gap.
  uint64_t count_gates() const {
    uint64_t count = output_is_plain_input() ? 1 : 0;
    for (uint32_t node = 0; node < network_.node_count(); ++node) {
      if (reads_[node] == 0) continue;
      if (node == 0 || network_.is_gate(node)) ++count;
      if ((reads_[node] & INVERTED) != 0) ++count;
    }
    return count;
  }

  uint64_t input_node(uint32_t i) const { return gate_count_ + i; }
  uint64_t source(uint32_t literal) const {
    return literal_inverted(literal) ? inverted_[literal_node(literal)]
                                     : plain_[literal_node(literal)];
  }
  uint64_t add(const GatePlan& plan) {
    plans_.push_back(plan);
    return plans_.size() - 1;
  }

  // The netlist from the gates' sources: each source lists its readers in
  // gate order, a reader twice when it reads the source twice.
  NetworkCircuit build(uint64_t output_gate) {
    NetworkCircuit result;
    Circuit& circuit = result.circuit;
    const uint64_t entries = gate_count_ + INPUT_COUNT;
    // Counts go one slot up, so that after the running sum source s owns targets from begins[s] to
    // begins[s + 1]. For bit 0 AND NOT bit 1, begins starts 0, 1, 2, 3, 4 and targets holds 1, the
    // output node, 1, 0.
    std::vector<uint64_t> begins(entries + 1, 0);
    auto each_source = [&](auto&& visit) {
      for (uint64_t k = 0; k < plans_.size(); ++k) {
        visit(plans_[k].first, k);
        // The second source of a NOT is a filler 0, which would otherwise count as a read of gate
        // 0.
        if (plans_[k].op != GateOp::NOT) visit(plans_[k].second, k);
      }
    };
    each_source([&](uint64_t s, uint64_t) { ++begins[s + 1]; });
    ++begins[output_gate + 1];
    for (uint64_t n = 0; n < entries; ++n) begins[n + 1] += begins[n];
    std::vector<uint64_t> targets(begins[entries]);
    // Write positions that advance as the lists fill; begins stays intact for cutting the lists
    // out below.
    std::vector<uint64_t> next(begins.begin(), begins.end() - 1);
    each_source([&](uint64_t s, uint64_t k) { targets[next[s]++] = k; });
    targets[next[output_gate]++] = entries;  // the output node

    circuit.gates.resize(plans_.size());
    std::vector<uint64_t> depth(plans_.size(), 0);
    auto depth_of = [&](uint64_t node) { return node < gate_count_ ? depth[node] : 0; };
    for (uint64_t k = 0; k < plans_.size(); ++k) {
      const GatePlan& p = plans_[k];
      circuit.gates[k].op = p.op;
      ++result.gate_counts[static_cast<int>(p.op)];
      // Sources that are gates have lower numbers, so their depths are already known.
      depth[k] = 1 + std::max(depth_of(p.first), p.op == GateOp::NOT ? 0 : depth_of(p.second));
    }
    result.depth = depth[output_gate];
    circuit.netlist.reserve(entries, targets.size());
    for (uint64_t n = 0; n < entries; ++n) {
      circuit.netlist.push_back(
          std::span<const uint64_t>(targets.data() + begins[n], begins[n + 1] - begins[n]));
    }
    // Taken from the marks and not from the wiring: a constant output wires PIN bit 0 to its XOR,
    // yet no input counts as used.
    for (uint32_t i = 0; i < network_.input_count; ++i) {
      if (reads_[i + 1] != 0) ++result.inputs_used;
    }
    return result;
  }

  const LogicNetwork& network_;
  // Declared before plain_ and inverted_, which take their sizes from it during construction.
  const std::vector<uint8_t> reads_;
  std::vector<uint64_t> plain_;     // by node: the circuit node carrying its value
  std::vector<uint64_t> inverted_;  // by node read inverted: its NOT gate
  std::vector<GatePlan> plans_;
  uint64_t gate_count_ = 0;
};

}  // namespace

NetworkCircuit circuit_from_network(const LogicNetwork& network) {
  return Planner(network, reads_in_cone(network)).plan();
}

}  // namespace kiosk
