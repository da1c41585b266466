#include "circuit_cli/dot_graph.h"

#include <algorithm>
#include <set>

namespace kiosk {
namespace {

std::string_view gate_style(GateOp op) {
  switch (op) {
    case GateOp::AND: return "shape=box, style=filled, fillcolor=lightblue";
    case GateOp::XOR: return "shape=diamond, style=filled, fillcolor=khaki";
    case GateOp::NOT: return "shape=invtriangle, style=filled, fillcolor=pink";
  }
  return "";
}

}  // namespace

std::string circuit_dot(const Circuit& circuit) {
  const uint64_t gate_count = circuit.gates.size();
  const uint64_t output_node = gate_count + INPUT_COUNT;
  const uint64_t drawn_entries = std::min<uint64_t>(circuit.netlist.size(), output_node);
  auto node_id = [&](uint64_t n) -> std::string {
    if (n == output_node) return "out";
    const bool input = n >= gate_count && n < output_node;
    std::string id(n < gate_count ? "g" : input ? "in" : "bad");
    id += std::to_string(input ? n - gate_count : n);
    return id;
  };

  std::string out = "digraph circuit {\n  rankdir=LR;\n  node [fontname=\"Helvetica\"];\n";
  auto line = [&](std::initializer_list<std::string_view> parts) {
    out += "  ";
    for (std::string_view part : parts) out += part;
    out += "\n";
  };
  for (uint64_t n = gate_count; n < drawn_entries; ++n) {
    if (circuit.netlist[n].empty()) continue;
    line({node_id(n), " [label=\"input ", std::to_string(n - gate_count), "\", shape=circle];"});
  }
  for (uint64_t g = 0; g < gate_count; ++g) {
    const GateOp op = circuit.gates[g].op;
    line({node_id(g), " [label=\"", gate_op_name(op), "\\n", std::to_string(g), "\", ",
          gate_style(op), "];"});
  }
  line({"out [label=\"output\", shape=doublecircle];"});

  std::set<uint64_t> bad_nodes;
  for (uint64_t n = 0; n < drawn_entries; ++n) {
    for (uint64_t t : circuit.netlist[n]) {
      // Gates feed gates and the output node; inputs feed gates only.
      const bool allowed = t < gate_count || (n < gate_count && t == output_node);
      line({node_id(n), " -> ", node_id(t), allowed ? ";" : " [color=red];"});
      if (t > output_node) bad_nodes.insert(t);
    }
  }
  for (uint64_t t : bad_nodes) {
    line({node_id(t), " [label=\"no node ", std::to_string(t),
          "\", shape=box, color=red, fontcolor=red];"});
  }
  out += "}\n";
  return out;
}

}  // namespace kiosk
