// Hints for a file that a command cannot read: what the file looks like by
// its first bytes (Verilog also by its name) and the command that reads it.
#pragma once

#include <string>
#include <string_view>

namespace kiosk {

// For check, when the kiosk refuses `bytes` at their first opcode
// (`no_pickle`) or they hold a netlist: the hint lines, each ending in "\n";
// empty where the pickle's own hints (load_hint.h) explain the refusal.
std::string check_hint(std::string_view file, std::string_view bytes, bool no_pickle);

// For import, when no netlist format recognises `bytes`: the hint lines for
// Verilog or a pickle, empty for other files.
std::string import_hint(std::string_view file, std::string_view bytes);

}  // namespace kiosk
