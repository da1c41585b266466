// Reads AIGER 1.9 files, ASCII ("aag") and binary ("aig"), that hold a
// combinational circuit: no latches, no property sections with content,
// at most 64 inputs and exactly one output.
#pragma once

#include <string_view>

#include "netlist/netlist_file.h"

namespace kiosk {

// `bytes` start with "aag" or "aig". Every AND gate of the file is checked
// (undefined and cyclic signals anywhere are refused), in time and memory
// linear in the file.
NetlistRead read_aiger(std::string_view bytes);

}  // namespace kiosk
