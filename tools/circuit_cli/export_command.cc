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

struct ExportOptions {
  std::string output;  // required: "" when not given
  std::string format;  // "" to tell it from the output's extension
  std::optional<uint64_t> inputs;
};

CommandResult run_export(const ParsedCommand<ExportOptions>& call);

const Subcommand<ExportOptions> EXPORT = {
    .page = {.name = "export",
             .summary = "the circuit's function as AIGER or BLIF",
             .operands = "FILE",
             .about =
                 "Writes the function that the kiosk computes with the circuit pickle in FILE,\n"
                 "as its replay of the work queue determines it: the gate that answers and its\n"
                 "cone, over the PIN bits (inputs pin0, pin1, ..., pin0 the least significant\n"
                 "bit; output open). A circuit whose attempts end in a fatal stop has no such\n"
                 "function and is refused, naming the stop.\n",
             .notes =
                 "FILE and OUT may be - for standard input and output (then --format is needed).\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&ExportOptions::output,
                 {.name = "-o",
                  .kind = ValueKind::Text,
                  .value = "OUT",
                  .help = "the file to write; its extension (.aag, .aig, .blif) tells the format "
                          "unless --format does",
                  .required = true}},
                {&ExportOptions::format,
                 {.name = "--format",
                  .kind = ValueKind::Text,
                  .value = "aag|aig|blif",
                  .help = "aag (AIGER text), aig (AIGER binary) or blif"}},
                {&ExportOptions::inputs,
                 {.name = "--inputs",
                  .kind = ValueKind::Number,
                  .value = "N",
                  .min = 1,
                  .max = INPUT_COUNT,
                  .help = "write N inputs (by default: up to the highest bit the circuit "
                          "reads), as many as the file to compare with declares; refused when "
                          "the circuit reads a PIN bit from N on"}}},
    .run = run_export,
};

CommandResult run_export(const ParsedCommand<ExportOptions>& call) {
  const std::string& out = call.options.output;
  if (out.empty()) return usage_failure(EXPORT.page, "-o OUT is needed");
  const std::string& format_name = call.options.format;
  const std::optional<NetlistFormat> format =
      format_name.empty() ? netlist_format_of_path(out) : netlist_format_named(format_name);
  if (!format && format_name.empty()) {
    return usage_failure(EXPORT.page, "cannot tell the format from the extension: give --format",
                         out);
  }
  if (!format) return usage_failure(EXPORT.page, "--format takes aag, aig or blif", format_name);
  const std::optional<uint64_t> inputs = call.options.inputs;
  const std::string title = command_title(EXPORT.page);
  if (*format == NetlistFormat::AIG) {
    if (auto refusal = refuse_binary_on_terminal(title, out, "binary AIGER")) {
      return std::move(*refusal);
    }
  }
  const std::string& path = call.positional[0];
  std::variant<Circuit, ToolFailure> loaded = load_circuit_file(EXPORT.page, path);
  if (auto* failure = std::get_if<ToolFailure>(&loaded)) return std::move(*failure);
  const Circuit* circuit = std::get_if<Circuit>(&loaded);
  const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(*circuit);
  if (const auto* refusal = std::get_if<ConeRefusal>(&cone)) {
    return ToolFailure{title + ": " + path + " computes no function: " + refusal->description};
  }
  const LogicNetwork network = network_from_cone(std::get<AnswerCone>(cone));
  const uint64_t read = network_reach(network).inputs_read;
  const uint32_t needed = static_cast<uint32_t>(std::bit_width(read));
  if (inputs && *inputs < needed) {
    return ToolFailure{title + ": " + path + " reads PIN bit " + std::to_string(needed - 1) +
                       ", beyond --inputs " + std::to_string(*inputs)};
  }
  const LogicNetwork written =
      cone_over_inputs(network, inputs ? static_cast<uint32_t>(*inputs) : needed);
  if (auto failure = write_tool_output(title, out, write_netlist_file(written, *format))) {
    return std::move(*failure);
  }
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& export_command() {
  static const Command row = command_row(EXPORT);
  return row;
}

}  // namespace kiosk
