#include <iostream>
#include <optional>
#include <variant>

#include "analysis/answer_cone.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "netlist/cone_network.h"
#include "netlist/netlist_file.h"

namespace kiosk {
namespace {

const Subcommand EXPORT = {
    "export",
    "usage: kiosk-circuit export FILE -o OUT [--format aag|aig|blif]\n"
    "\n"
    "Writes the function that the kiosk computes with the circuit pickle in FILE,\n"
    "as its replay of the work queue determines it: the gate that answers and its\n"
    "cone, over the 64 PIN bits (inputs pin0 to pin63, pin0 the least significant\n"
    "bit; output open). A circuit whose attempts end in a fatal stop has no such\n"
    "function and is refused, naming the stop.\n"
    "  -o OUT         the file to write; its extension (.aag, .aig, .blif) tells\n"
    "                 the format unless --format does\n"
    "  --format F     aag (AIGER text), aig (AIGER binary) or blif\n"
    "FILE and OUT may be - for standard input and output (then --format is needed).\n",
    {"-o", "--format"},
    1,
    1,
};

}  // namespace

int run_export_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(EXPORT, args, parsed)) return *status;
  const std::string out = parsed.option("-o", "");
  if (out.empty()) return usage_error(EXPORT, "-o OUT is needed");
  const std::string format_name = parsed.option("--format", "");
  const std::optional<NetlistFormat> format =
      format_name.empty() ? netlist_format_of_path(out) : netlist_format_named(format_name);
  if (!format) {
    return usage_error(EXPORT, format_name.empty()
                                   ? "cannot tell the format from " + out + ": give --format"
                                   : "--format takes aag, aig or blif");
  }
  const std::string title = command_title(EXPORT);
  const std::string& path = parsed.positional[0];
  const std::optional<Circuit> circuit = load_circuit_file(EXPORT, path);
  if (!circuit) return EXIT_FAILED;
  const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(*circuit);
  if (const auto* refusal = std::get_if<ConeRefusal>(&cone)) {
    std::cerr << title << ": " << path << " computes no function: " << refusal->description << "\n";
    return EXIT_FAILED;
  }
  const LogicNetwork network = network_from_cone(std::get<AnswerCone>(cone));
  return write_tool_output(title, out, write_netlist_file(network, *format)) ? EXIT_SUCCEEDED
                                                                             : EXIT_FAILED;
}

}  // namespace kiosk
