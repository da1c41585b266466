#include <iostream>
#include <optional>
#include <variant>

#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

const Subcommand IMPORT = {
    "import",
    "usage: kiosk-circuit import FILE [-o OUT] [--protocol N]\n"
    "\n"
    "Reads a combinational circuit from an AIGER file (aag or aig, told by its\n"
    "header, whatever the name) or a BLIF model, and writes a circuit pickle that\n"
    "the kiosk loads and that answers the file's output for every PIN. The file's\n"
    "inputs, in file order, are the PIN's bits 0, 1, ... (bit 0 the least\n"
    "significant); bits beyond them stay unconnected. At most 64 inputs, exactly\n"
    "one output, no latches. Only the output's cone is kept; inverted edges become\n"
    "NOT gates, one per inverted signal. Reports on stderr the inputs used, the\n"
    "gates by operation and the depth.\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --protocol N   pickle protocol 0 to 4 (default 4)\n"
    "FILE and OUT may be - for standard input and output.\n",
    {"-o", "--protocol"},
    1,
    1,
};

void report(const std::string& title, const NetworkCircuit& built) {
  std::cerr << title << ": inputs used: " << built.inputs_used
            << ", gates: " << built.circuit.gates.size() << " (" << built.gate_counts[0] << " AND, "
            << built.gate_counts[1] << " XOR, " << built.gate_counts[2]
            << " NOT), depth: " << built.depth << "\n";
}

}  // namespace

int run_import_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(IMPORT, args, parsed)) return *status;
  const std::optional<int> protocol = protocol_option(IMPORT, parsed);
  if (!protocol) return EXIT_USAGE;
  const std::string title = command_title(IMPORT);
  const std::string& path = parsed.positional[0];
  std::optional<std::string> bytes = read_tool_input(title, path);
  if (!bytes) return EXIT_FAILED;
  NetlistRead read = read_netlist_file(*bytes);
  if (auto* error = std::get_if<std::string>(&read)) {
    std::cerr << title << ": " << path << ": " << *error << "\n";
    return EXIT_FAILED;
  }
  bytes.reset();
  const NetworkCircuit built = circuit_from_network(std::get<LogicNetwork>(read));
  read = std::string();
  const std::string pickle = write_circuit_pickle(built.circuit, *protocol);
  if (!write_tool_output(title, parsed.option("-o", "-"), pickle)) return EXIT_FAILED;
  report(title, built);
  return EXIT_SUCCEEDED;
}

}  // namespace kiosk
