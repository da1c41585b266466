// The subcommands of kiosk-circuit, each a row for the table in main.cc,
// and what several of them share: loading a circuit file.
#pragma once

#include <string>
#include <variant>

#include "circuit/circuit.h"
#include "circuit_cli/command_line.h"

namespace kiosk {

const Command& check_command();
const Command& pin_command();
const Command& convert_command();
const Command& eval_command();
const Command& dot_command();
const Command& pack_command();
const Command& import_command();
const Command& export_command();
const Command& solve_command();

// The circuit in `path` as the kiosk reads it, or why not, for stderr: the
// lines of the message with the command's title (the kiosk's own when it
// refuses the file).
std::variant<Circuit, ToolFailure> load_circuit_file(const CommandPage& page,
                                                     const std::string& path);

}  // namespace kiosk
