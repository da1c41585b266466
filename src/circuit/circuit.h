// The records that hold a boolean circuit in memory: gates with their
// operation and delivered values, and the netlist of who feeds whom.
#pragma once

#include <cstdint>
#include <vector>

namespace kiosk {

enum class GateOp : uint8_t { AND, XOR, NOT };

// A gate; `inputs` holds the values delivered during one evaluation, in
// order of delivery. It stays empty in the master circuit.
struct Gate {
  GateOp op = GateOp::AND;
  std::vector<bool> inputs;

  bool operator==(const Gate&) const = default;
};

// Nodes 0..G-1 are the gates, G..G+63 the input nodes (input i carries bit i
// of the PIN) and G+64 the output node. `netlist[n]` lists the nodes that
// node n feeds, in delivery order. The implicit copy is a deep copy.
struct Circuit {
  std::vector<Gate> gates;
  std::vector<std::vector<uint64_t>> netlist;

  bool operator==(const Circuit&) const = default;
};

inline constexpr uint64_t INPUT_COUNT = 64;

}  // namespace kiosk
