/*
 * Turns a circuit into Graphviz DOT text. One pass over the netlist counts the listings, because a
 * node's colour depends on every entry that lists it; nodes are then written, followed by edges
 * and the targets that do not exist. Text gathers in a buffer that is passed to the output file in
 * chunks, so a large graph need not be held in memory whole.
 */
#include "circuit_cli/dot_graph.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "eval/gate_rule.h"

namespace kiosk {
namespace {

constexpr size_t CHUNK = size_t{1} << 16;

std::string_view gate_style(GateOp op) {
  switch (op) {
    case GateOp::AND: return "shape=box, style=filled, fillcolor=lightblue";
    case GateOp::XOR: return "shape=diamond, style=filled, fillcolor=khaki";
    case GateOp::NOT: return "shape=invtriangle, style=filled, fillcolor=pink";
  }
  return "";
}

// Nodes are numbered with the gates first, then the inputs, then the output: with 3 gates, 0 to 2
// are gates, 3 to 66 inputs and 67 the output. A netlist of 70 entries is drawn up to entry 66,
// and a shorter one up to its own end. Circuit and output file are held by reference and must
// outlive the writer.
class DotWriter {
 public:
  DotWriter(const Circuit& circuit, OutputFile& out)
      : circuit_(circuit),
        out_(out),
        gate_count_(circuit.gates.size()),
        output_node_(gate_count_ + INPUT_COUNT),
        drawn_entries_(std::min<uint64_t>(circuit.netlist.size(), output_node_)) {}

  bool write() {
    // Has to come first: over_fed and the input loop index vectors that are empty until this call
    // sizes them.
    count_listings();
    text_ = "digraph circuit {\n  rankdir=LR;\n  node [fontname=\"Helvetica\"];\n";
    for (uint64_t i = 0; i < INPUT_COUNT; ++i) {
      const uint64_t n = gate_count_ + i;
      // The bound is tested before the entry is read, since a short netlist may have no entry for
      // this input. An input that feeds nothing is still drawn if something lists it, as an edge
      // will point to it.
      const bool feeds = n < drawn_entries_ && !circuit_.netlist[n].empty();
      if (!feeds && !listed_inputs_[i]) continue;
      line({node_id(n), " [label=\"input ", std::to_string(i), "\", shape=circle",
            listed_inputs_[i] ? ", color=red, fontcolor=red" : "", "];"});
    }
    for (uint64_t g = 0; g < gate_count_; ++g) {
      const GateOp op = circuit_.gates[g].op;
      line({node_id(g), " [label=\"", gate_op_name(op), "\\n", std::to_string(g), "\", ",
            gate_style(op), over_fed(g) ? ", color=red, penwidth=2" : "", "];"});
    }
    line({"out [label=\"output\", shape=doublecircle];"});
    std::set<uint64_t> bad_nodes;
    for (uint64_t n = 0; n < drawn_entries_; ++n) {
      for (uint64_t t : circuit_.netlist[n]) {
        // Gates feed gates and the output node; inputs feed gates only.
        const bool allowed = t < gate_count_ ? !over_fed(t) : n < gate_count_ && t == output_node_;
        // An over-fed gate gets all its incoming edges in red, since no single listing is the
        // surplus one. An edge from an input to the output, or from anywhere to an input, is red
        // too.
        line({node_id(n), " -> ", node_id(t), allowed ? ";" : " [color=red];"});
        if (t > output_node_) bad_nodes.insert(t);
      }
    }
    // The set gives each missing node one label, however often it is listed, and a stable
    // ascending order.
    for (uint64_t t : bad_nodes) {
      line({node_id(t), " [label=\"no node ", std::to_string(t),
            "\", shape=box, color=red, fontcolor=red];"});
    }
    text_ += "}\n";
    return flush();
  }

 private:
  void count_listings() {
    listings_.assign(gate_count_, 0);
    listed_inputs_.assign(INPUT_COUNT, false);
    for (uint64_t n = 0; n < drawn_entries_; ++n) {
      for (uint64_t t : circuit_.netlist[n]) {
        if (t < gate_count_) {
          // Stopping at 3 is enough to exceed the two values that an AND or XOR gate takes, and it
          // keeps the counter from wrapping. Five listings count as 1, 2, 3, 3, 3.
          listings_[t] = std::min<uint32_t>(listings_[t] + 1, 3);
        } else if (t < output_node_) {
          listed_inputs_[t - gate_count_] = true;
        }
      }
    }
  }

  bool over_fed(uint64_t g) const { return listings_[g] > values_taken(circuit_.gates[g].op); }

  // With 3 gates, 2 becomes g2, 5 becomes in2, 67 becomes out and 70 becomes bad70. The prefixes
  // keep the groups apart, as an input is numbered from 0 again.
  std::string node_id(uint64_t n) const {
    if (n == output_node_) return "out";
    const bool input = n >= gate_count_ && n < output_node_;
    std::string id(n < gate_count_ ? "g" : input ? "in" : "bad");
    id += std::to_string(input ? n - gate_count_ : n);
    return id;
  }

  // The parts may view temporaries of the calling expression, so they are copied into the buffer
  // before this returns.
  void line(std::initializer_list<std::string_view> parts) {
    text_ += "  ";
    for (std::string_view part : parts) text_ += part;
    text_ += "\n";
    if (text_.size() >= CHUNK) flush();
  }

  bool flush() {
    const bool ok = out_.write(text_);
    text_.clear();
    return ok;
  }

  const Circuit& circuit_;
  OutputFile& out_;
  // Members are initialised in the order of declaration, and these three build on one another, so
  // their order must stay.
  const uint64_t gate_count_;
  const uint64_t output_node_;
  const uint64_t drawn_entries_;
  std::vector<uint32_t> listings_;  // by gate, counted up to 3
  std::vector<bool> listed_inputs_;
  std::string text_;
};

}  // namespace

// The output is left uncommitted; that step belongs to the caller.
bool write_circuit_dot(const Circuit& circuit, OutputFile& out) {
  return DotWriter(circuit, out).write();
}

}  // namespace kiosk
