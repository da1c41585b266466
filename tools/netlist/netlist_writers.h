// Writes a logic network as AIGER (ASCII or binary) or BLIF, with inputs
// named pin0, pin1, ... and the output named open.
#pragma once

#include <string>

#include "netlist/logic_network.h"

namespace kiosk {

// AIGER 1.9, combinational: every XOR becomes three AND gates. `binary`
// chooses "aig" over "aag". The symbol table names the inputs and output.
std::string write_aiger(const LogicNetwork& network, bool binary);

// One .names cover per gate (inversions folded into the covers), then a
// cover that drives the output.
std::string write_blif(const LogicNetwork& network);

}  // namespace kiosk
