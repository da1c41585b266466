/*
 * Converts PINs between digits and numbers, and builds the comparing circuit straight into gates
 * and a netlist that lists the readers of each node. Inputs are numbered after the gates, so the
 * gate count has to be known before the first connection is made.
 */
#include "generators/pin_circuit.h"

#include <vector>

#include "base/bit_count.h"
#include "main/pin_line.h"

namespace kiosk {

std::optional<uint64_t> parse_pin(std::string_view text) {
  if (text.size() != PIN_LENGTH) return std::nullopt;
  uint64_t pin = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    // Sixteen digits stay below 10^16, well within 64 bits, so this cannot overflow.
    pin = pin * 10 + static_cast<uint64_t>(c - '0');
  }
  return pin;
}

std::string pin_digits(uint64_t pin) {
  std::string digits(PIN_LENGTH, '0');
  // Fills from the right and stops once the quotient is 0: 42 puts '2' in the last place and '4'
  // before it, and the other places keep their '0'.
  for (size_t i = PIN_LENGTH; i-- > 0 && pin != 0; pin /= 10) {
    digits[i] = static_cast<char>('0' + pin % 10);
  }
  return digits;
}

Circuit make_pin_circuit(uint64_t pin) {
  size_t zero_bits = INPUT_COUNT - count_bits(pin);
  // Joining n values in pairs takes n - 1 AND gates. PIN 5 has two bits set, so it needs 62 NOT
  // and 63 AND gates, 125 in all.
  size_t gate_count = zero_bits + (INPUT_COUNT - 1);
  Circuit circuit;
  circuit.gates.resize(gate_count);
  std::vector<std::vector<uint64_t>> netlist(gate_count + INPUT_COUNT);
  auto input_node = [&](uint64_t bit) { return gate_count + bit; };

  // The 64 matches: the input itself, or its inverse through a NOT gate.
  std::vector<uint64_t> level;
  uint64_t next_gate = 0;
  for (uint64_t bit = 0; bit < INPUT_COUNT; ++bit) {
    if (pin >> bit & 1) {
      level.push_back(input_node(bit));
      continue;
    }
    circuit.gates[next_gate].op = GateOp::NOT;
    netlist[input_node(bit)].push_back(next_gate);
    level.push_back(next_gate++);
  }

  // 64 matches pair up evenly, level by level, down to one AND gate.
  while (level.size() > 1) {
    std::vector<uint64_t> joined;
    for (size_t i = 0; i < level.size(); i += 2) {
      circuit.gates[next_gate].op = GateOp::AND;
      netlist[level[i]].push_back(next_gate);
      netlist[level[i + 1]].push_back(next_gate);
      joined.push_back(next_gate++);
    }
    level = std::move(joined);
  }
  netlist[level[0]].push_back(gate_count + INPUT_COUNT);  // the output node
  circuit.netlist = netlist;
  return circuit;
}

}  // namespace kiosk
