// Reads AIGER 1.9 files, ASCII ("aag") and binary ("aig"), that hold a
// combinational circuit: no latches, no property sections with content,
// at most 64 inputs (more for a chosen output) and one output, or one chosen
// among several by its name in the symbol table or its index.
#pragma once

#include <string_view>

#include "netlist/netlist_file.h"

namespace kiosk {

// `bytes` start with "aag" or "aig". Every AND gate of the file is checked
// (undefined and cyclic signals anywhere are refused), in time and memory
// linear in the file.
NetlistRead read_aiger(std::string_view bytes, OutputChoice& outputs);

}  // namespace kiosk
