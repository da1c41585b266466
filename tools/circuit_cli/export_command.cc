#include <bit>
#include <iostream>
#include <optional>
#include <variant>

#include "analysis/answer_cone.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "netlist/cone_network.h"
#include "netlist/netlist_file.h"
#include "netlist/network_reach.h"

namespace kiosk {
namespace {

// The formats' lists in the help, from the table of netlist formats.
const std::string SUMMARY = "the circuit's function as " + netlist_families();
const std::string FORMAT_VALUE = netlist_format_names("|");

const Subcommand EXPORT = {
    .name = "export",
    .summary = SUMMARY,
    .operands = "FILE",
    .about =
        "Writes the function that the kiosk computes with the circuit pickle in FILE,\n"
        "as its replay of the work queue determines it: the gate that answers and its\n"
        "cone, over the PIN bits (inputs pin0, pin1, ..., pin0 the least significant\n"
        "bit; output open). A circuit whose attempts end in a fatal stop has no such\n"
        "function and is refused, naming the stop.\n",
    .options = {{.name = "-o",
                 .kind = OptionKind::Text,
                 .value = "OUT",
                 .help = "the file to write; its extension (" + netlist_extensions() +
                         ") tells the format unless --format does",
                 .required = true},
                {.name = "--format",
                 .kind = OptionKind::Text,
                 .value = FORMAT_VALUE,
                 .help = netlist_glossed_names()},
                {.name = "--inputs",
                 .kind = OptionKind::Count,
                 .value = "N",
                 .min = 1,
                 .max = INPUT_COUNT,
                 .help = "write N inputs (by default: up to the highest bit the circuit "
                         "reads), as many as the file to compare with declares; refused when "
                         "the circuit reads a PIN bit from N on"}},
    .notes = "FILE and OUT may be - for standard input and output (then --format is needed).\n",
    .min_positional = 1,
    .max_positional = 1,
};

}  // namespace

int run_export_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(EXPORT, args, parsed))
    return print_stop(EXPORT, *stop);
  const std::string out = parsed.text("-o");
  if (out.empty()) return usage_error(EXPORT, "-o OUT is needed");
  const std::string format_name = parsed.text("--format");
  const NetlistFormat* format =
      format_name.empty() ? netlist_format_of_path(out) : netlist_format_named(format_name);
  if (!format && format_name.empty()) {
    return usage_error(EXPORT, "cannot tell the format from the extension: give --format", out);
  }
  if (!format) {
    return usage_error(EXPORT, "--format takes " + netlist_format_names(", "), format_name);
  }
  std::optional<uint64_t> inputs;
  if (parsed.has("--inputs")) inputs = parsed.number("--inputs");
  const std::string title = command_title(EXPORT);
  if (format->binary) {
    if (auto refusal =
            refuse_binary_on_terminal(title, out, "binary " + std::string(format->family))) {
      return print_failure(refusal->message, EXIT_USAGE);
    }
  }
  const std::string& path = parsed.positional[0];
  std::variant<Circuit, LoadFailure> loaded = load_circuit_file(EXPORT, path);
  if (const auto* failure = std::get_if<LoadFailure>(&loaded)) {
    return print_failure(failure->message);
  }
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(*circuit);
  if (const auto* refusal = std::get_if<ConeRefusal>(&cone)) {
    std::cerr << title << ": " << path << " computes no function: " << refusal->description << "\n";
    return EXIT_FAILED;
  }
  const LogicNetwork network = network_from_cone(std::get<AnswerCone>(cone));
  const uint64_t read = network_reach(network).inputs_read;
  const uint32_t needed = static_cast<uint32_t>(std::bit_width(read));
  if (inputs && *inputs < needed) {
    std::cerr << title << ": " << path << " reads PIN bit " << needed - 1 << ", beyond --inputs "
              << *inputs << "\n";
    return EXIT_FAILED;
  }
  const LogicNetwork written =
      cone_over_inputs(network, inputs ? static_cast<uint32_t>(*inputs) : needed);
  if (auto failure = write_tool_output(title, out, write_netlist_file(written, *format))) {
    return print_failure(failure->message);
  }
  return EXIT_SUCCEEDED;
}

const Subcommand& export_subcommand() { return EXPORT; }

}  // namespace kiosk
