/*
 * Writes a LogicNetwork as AIGER, ASCII or binary, or as BLIF. AIGER knows only AND gates, so
 * AigLowering first turns each XOR into three of them, numbers the results anew and keeps a table
 * from network node to AIGER literal. BLIF is written straight from the network, as its covers can
 * express XOR and inverted operands. The lowering needs gates stored after the nodes they read.
 */
#include "netlist/netlist_writers.h"

#include <algorithm>
#include <vector>

namespace kiosk {
namespace {

struct AigAnd {
  uint32_t lhs, rhs0, rhs1;  // rhs0 >= rhs1
};

// The network as AND gates over AIGER literals: inputs are variables 1 to
// I, gates follow in order.
class AigLowering {
 public:
  explicit AigLowering(const LogicNetwork& network)
      : network_(network), literal_(network.node_count()), next_variable_(network.input_count + 1) {
    literal_[0] = FALSE_LITERAL;
    // AIGER literals are also 2 * variable + inverted, so the constant and the inputs keep theirs;
    // gates can shift because an XOR takes three variables.
    for (uint32_t i = 0; i < network.input_count; ++i) literal_[i + 1] = input_literal(i);
    ands_.reserve(network.gates.size());
    for (uint32_t node = network.first_gate_node(); node < network.node_count(); ++node) {
      const NetworkGate& g = network.gate_of(node);
      const uint32_t a = mapped(g.a);
      const uint32_t b = mapped(g.b);
      if (g.op == GateOp::AND) {
        literal_[node] = add(a, b);
        continue;
      }
      // a XOR b is NOT (NOT (a AND NOT b) AND NOT (NOT a AND b)).
      const uint32_t only_a = add(a, invert(b));
      const uint32_t only_b = add(invert(a), b);
      // With two inputs, a = 2 and b = 4 give the ANDs 6 = 5 & 2, 8 = 4 & 3 and 10 = 9 & 7; the
      // node maps to 11, the inverse of the last.
      literal_[node] = invert(add(invert(only_a), invert(only_b)));
    }
  }

  uint32_t max_variable() const { return next_variable_ - 1; }
  const std::vector<AigAnd>& ands() const { return ands_; }
  uint32_t output() const { return mapped(network_.output); }

 private:
  uint32_t mapped(uint32_t literal) const {
    return literal_[literal_node(literal)] ^ static_cast<uint32_t>(literal_inverted(literal));
  }

  uint32_t add(uint32_t a, uint32_t b) {
    // Variables are handed out in the order of ands_, and operands already have theirs, so lhs
    // exceeds both. The binary form depends on this: it omits lhs and stores differences.
    const uint32_t lhs = node_literal(next_variable_++);
    ands_.push_back({lhs, std::max(a, b), std::min(a, b)});
    return lhs;
  }

  const LogicNetwork& network_;
  std::vector<uint32_t> literal_;  // by network node
  uint32_t next_variable_;
  std::vector<AigAnd> ands_;
};

void append_number(std::string& out, uint64_t n) { out += std::to_string(n); }

void append_delta(std::string& out, uint32_t delta) {
  // Seven bits per byte, lowest first, with the top bit set while more follow: 300 becomes 0xac
  // 0x02.
  while (delta >= 0x80) {
    out += static_cast<char>((delta & 0x7f) | 0x80);
    delta >>= 7;
  }
  out += static_cast<char>(delta);
}

void append_input_name(std::string& out, uint32_t i) {
  out += "pin";
  append_number(out, i);
}

constexpr std::string_view OUTPUT_NAME = "open";

}  // namespace

std::string write_aiger(const LogicNetwork& network, bool binary) {
  const AigLowering aig(network);
  std::string out = binary ? "aig " : "aag ";
  append_number(out, aig.max_variable());
  out += ' ';
  append_number(out, network.input_count);
  // The header counts are variables, inputs, latches, outputs and ANDs, hence no latches and one
  // output.
  out += " 0 1 ";
  append_number(out, aig.ands().size());
  out += '\n';
  // The binary form has no input lines; its inputs are implied to be variables 1 to I.
  if (!binary) {
    for (uint32_t i = 0; i < network.input_count; ++i) {
      append_number(out, input_literal(i));
      out += '\n';
    }
  }
  append_number(out, aig.output());
  out += '\n';
  for (const AigAnd& a : aig.ands()) {
    if (binary) {
      // Neither difference can wrap, since lhs > rhs0 >= rhs1.
      append_delta(out, a.lhs - a.rhs0);
      append_delta(out, a.rhs0 - a.rhs1);
      continue;
    }
    append_number(out, a.lhs);
    out += ' ';
    append_number(out, a.rhs0);
    out += ' ';
    append_number(out, a.rhs1);
    out += '\n';
  }
  for (uint32_t i = 0; i < network.input_count; ++i) {
    out += 'i';
    append_number(out, i);
    out += ' ';
    append_input_name(out, i);
    out += '\n';
  }
  out += "o0 ";
  out += OUTPUT_NAME;
  out += '\n';
  return out;
}

std::string write_blif(const LogicNetwork& network) {
  std::string out = ".model kiosk\n.inputs";
  auto append_name = [&](uint32_t node, char after) {
    if (node == 0) {
      out += "zero";
    } else if (!network.is_gate(node)) {
      append_input_name(out, node - 1);
    } else {
      out += 'n';
      append_number(out, node);
    }
    out += after;
  };
  // The input value at which a literal is true: a AND NOT b becomes the row "10 1".
  auto value = [](uint32_t literal) { return literal_inverted(literal) ? '0' : '1'; };
  for (uint32_t i = 0; i < network.input_count; ++i) {
    out += (i % 8 == 0 && i > 0) ? " \\\n " : " ";
    append_input_name(out, i);
  }
  out += "\n.outputs ";
  out += OUTPUT_NAME;
  out += "\n.names zero\n";  // the constant false: a cover without rows
  for (uint32_t node = network.first_gate_node(); node < network.node_count(); ++node) {
    const NetworkGate& g = network.gate_of(node);
    out += ".names ";
    append_name(literal_node(g.a), ' ');
    append_name(literal_node(g.b), ' ');
    append_name(node, '\n');
    if (g.op == GateOp::AND) {
      out += value(g.a);
      out += value(g.b);
      out += " 1\n";
    } else {
      // Inverted operands invert the XOR: its rows are those of XNOR.
      const bool xnor = literal_inverted(g.a) != literal_inverted(g.b);
      out += xnor ? "00 1\n11 1\n" : "01 1\n10 1\n";
    }
  }
  // A one-input cover gives the output its name and takes up an inversion; constant true reads
  // `zero` with the row "0 1".
  out += ".names ";
  append_name(literal_node(network.output), ' ');
  out += OUTPUT_NAME;
  out += '\n';
  out += value(network.output);
  out += " 1\n.end\n";
  return out;
}

}  // namespace kiosk
