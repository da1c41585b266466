#include <optional>

#include "circuit_cli/commands.h"
#include "circuit_cli/dot_graph.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"

namespace kiosk {
namespace {

struct DotOptions {
  std::string output = "-";
};

CommandResult run_dot(const ParsedCommand<DotOptions>& call);

const Subcommand<DotOptions> DOT = {
    .page = {.name = "dot",
             .summary = "draw the circuit as a Graphviz graph",
             .operands = "FILE",
             .about =
                 "Writes the circuit in FILE as a Graphviz DOT graph: the inputs that feed\n"
                 "something, the gates by operation (AND boxes, XOR diamonds, NOT triangles)\n"
                 "and the output node; what breaks the wiring rules is drawn in red: listings\n"
                 "of nodes that no gate may feed, gates listed more often than they take values.\n"
                 "Render it with, for instance: dot -Tsvg -o circuit.svg\n",
             .notes = "FILE and OUT may be - for standard input and output.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&DotOptions::output,
                 output_option("OUT", "write to OUT instead of standard output")}},
    .run = run_dot,
};

CommandResult run_dot(const ParsedCommand<DotOptions>& call) {
  std::variant<Circuit, ToolFailure> loaded = load_circuit_file(DOT.page, call.positional[0]);
  if (auto* failure = std::get_if<ToolFailure>(&loaded)) return std::move(*failure);
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  BuildingScope scope("drawing the circuit of " + std::to_string(circuit->gates.size()) + " gates");
  OutputFile out(command_title(DOT.page), call.options.output);
  if (!write_circuit_dot(*circuit, out) || !out.commit()) return *out.failure();
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& dot_command() {
  static const Command row = command_row(DOT);
  return row;
}

}  // namespace kiosk
