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

const Subcommand EXPORT = {
    .name = "export",
    .summary = "the circuit's function as AIGER or BLIF",
    .usage =
        "usage: kiosk-circuit export FILE -o OUT [--format aag|aig|blif] [--inputs N]\n"
        "\n"
        "Writes the function that the kiosk computes with the circuit pickle in FILE,\n"
        "as its replay of the work queue determines it: the gate that answers and its\n"
        "cone, over the PIN bits (inputs pin0, pin1, ..., pin0 the least significant\n"
        "bit; output open). A circuit whose attempts end in a fatal stop has no such\n"
        "function and is refused, naming the stop.\n"
        "  -o OUT         the file to write; its extension (.aag, .aig, .blif) tells\n"
        "                 the format unless --format does\n"
        "  --format F     aag (AIGER text), aig (AIGER binary) or blif\n"
        "  --inputs N     write N inputs, 1 to 64, as many as the file to compare\n"
        "                 with declares; refused when the circuit reads a PIN bit\n"
        "                 from N on. By default: up to the highest bit it reads.\n"
        "FILE and OUT may be - for standard input and output (then --format is needed).\n",
    .value_options = {"-o", "--format", "--inputs"},
    .min_positional = 1,
    .max_positional = 1,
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
  if (!format && format_name.empty()) {
    return usage_error(EXPORT, "cannot tell the format from the extension: give --format", out);
  }
  if (!format) return usage_error(EXPORT, "--format takes aag, aig or blif", format_name);
  std::optional<uint64_t> inputs;
  if (parsed.has("--inputs")) {
    const std::string inputs_text = parsed.option("--inputs", "");
    inputs = parse_count(inputs_text);
    if (!inputs || *inputs > INPUT_COUNT) {
      return usage_error(EXPORT, "--inputs takes 1 to " + std::to_string(INPUT_COUNT), inputs_text);
    }
  }
  const std::string title = command_title(EXPORT);
  if (*format == NetlistFormat::AIG && refuse_binary_on_terminal(title, out, "binary AIGER")) {
    return EXIT_USAGE;
  }
  const std::string& path = parsed.positional[0];
  const std::optional<Circuit> circuit = load_circuit_file(EXPORT, path);
  if (!circuit) return EXIT_FAILED;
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
  return write_tool_output(title, out, write_netlist_file(written, *format)) ? EXIT_SUCCEEDED
                                                                             : EXIT_FAILED;
}

const Subcommand& export_subcommand() { return EXPORT; }

}  // namespace kiosk
