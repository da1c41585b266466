#include <optional>

#include "circuit_cli/commands.h"
#include "circuit_cli/dot_graph.h"
#include "lib/tool_files.h"

namespace kiosk {
namespace {

const Subcommand DOT = {
    "dot",
    "usage: kiosk-circuit dot FILE [-o OUT]\n"
    "\n"
    "Writes the circuit in FILE as a Graphviz DOT graph: the inputs that feed\n"
    "something, the gates by operation (AND boxes, XOR diamonds, NOT triangles)\n"
    "and the output node; listings that break the wiring rules are drawn in red.\n"
    "Render it with, for instance: dot -Tsvg -o circuit.svg\n"
    "  -o OUT   write to OUT instead of standard output\n"
    "FILE and OUT may be - for standard input and output.\n",
    {"-o"},
    1,
    1,
};

}  // namespace

int run_dot_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(DOT, args, parsed)) return *status;
  const std::optional<Circuit> circuit = load_circuit_file(DOT, parsed.positional[0]);
  if (!circuit) return EXIT_FAILED;
  return write_tool_output(command_title(DOT), parsed.option("-o", "-"), circuit_dot(*circuit))
             ? EXIT_SUCCEEDED
             : EXIT_FAILED;
}

}  // namespace kiosk
