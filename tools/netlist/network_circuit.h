// Turns a logic network into a circuit that the kiosk runs, answering the
// network's output for every PIN value (input i of the network is PIN bit i).
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "netlist/logic_network.h"

namespace kiosk {

struct NetworkCircuit {
  Circuit circuit;
  uint64_t inputs_used = 0;             // network inputs the output depends on
  uint64_t gate_counts[3] = {0, 0, 0};  // the circuit's gates, by GateOp
  uint64_t depth = 0;                   // gates on the longest path to the output
};

// Requires network.input_count <= 64. Only the output's cone is kept. Gates
// follow the network's order, each node's NOT gate (one per node used
// inverted, shared by all its readers) right after the node's own gate.
// Every gate receives exactly the values it needs and only the output gate
// lists the output node, so every PIN reaches the output and no attempt
// meets a wiring fault. What has no gate of its own gets one:
//   - the constant false is XOR of PIN bit 0 with itself (input 0 lists
//     that gate twice), true the NOT of it: both hold for every PIN value;
//   - an output that is a PIN bit itself is AND of that bit with itself.
NetworkCircuit circuit_from_network(const LogicNetwork& network);

}  // namespace kiosk
