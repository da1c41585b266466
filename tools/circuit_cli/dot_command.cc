/*
 * Runs the dot subcommand: it loads the circuit, opens the output and has write_circuit_dot stream
 * the graph into it. The output is opened only after a successful load and committed only after a
 * successful write.
 */
#include <optional>

#include "circuit_cli/commands.h"
#include "circuit_cli/dot_graph.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"

namespace kiosk {
namespace {

const Subcommand DOT = {
    .name = "dot",
    .summary = "draw the circuit as a Graphviz graph",
    .operands = "FILE",
    .about =
        "Writes the circuit in FILE as a Graphviz DOT graph: the inputs that feed\n"
        "something, the gates by operation (AND boxes, XOR diamonds, NOT triangles)\n"
        "and the output node; what breaks the wiring rules is drawn in red: listings\n"
        "of nodes that no gate may feed, gates listed more often than they take values.\n"
        "Render it with, for instance: dot -Tsvg -o circuit.svg\n",
    .options = {output_option("OUT", "write to OUT instead of standard output")},
    .notes = "FILE and OUT may be - for standard input and output.\n",
    .min_positional = 1,
    .max_positional = 1,
};

}  // namespace

int run_dot_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(DOT, args, parsed))
    return print_stop(DOT, *stop);
  std::variant<Circuit, LoadFailure> loaded = load_circuit_file(DOT, parsed.positional[0]);
  if (const auto* failure = std::get_if<LoadFailure>(&loaded)) {
    // The message already carries the command's title, so it is printed without a prefix.
    return print_failure(failure->message);
  }
  // The failure case has returned above, so the variant holds a Circuit and the pointer is not
  // null.
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  BuildingScope scope("drawing the circuit of " + std::to_string(circuit->gates.size()) + " gates");
  OutputFile out(command_title(DOT), output_path(parsed));
  // The short circuit skips the commit when the write has failed. Either way the reason is read
  // from the same place, out.failure().
  if (!write_circuit_dot(*circuit, out) || !out.commit())
    return print_failure(out.failure()->message);
  return EXIT_SUCCEEDED;
}

const Subcommand& dot_subcommand() { return DOT; }

}  // namespace kiosk
