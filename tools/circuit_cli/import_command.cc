#include <bit>
#include <iostream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "analysis/wiring_report.h"
#include "base/pin.h"
#include "circuit_cli/commands.h"
#include "circuit_cli/foreign_file.h"
#include "cli/number_ranges.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "netlist/netlist_file.h"
#include "netlist/network_circuit.h"
#include "netlist/network_reach.h"
#include "pickle/pickle_writer.h"
#include "solve/opening_pins.h"

namespace kiosk {
namespace {

struct ImportOptions {
  std::string output = "-";
  uint64_t protocol = 0;
  std::optional<std::string> netlist_output;
};

CommandResult run_import(const ParsedCommand<ImportOptions>& call);

// The formats' families in the summary, from the table of netlist formats.
const std::string SUMMARY = "a circuit from an " + netlist_families() + " file";

const Subcommand<ImportOptions> IMPORT = {
    .page = {.name = "import",
             .summary = SUMMARY,
             .operands = "FILE",
             .about =
                 "Reads a combinational circuit from an AIGER file (aag or aig, told by its\n"
                 "header, whatever the name) or a BLIF model, and writes a circuit pickle that\n"
                 "the kiosk loads and that answers the file's output for every PIN. The file's\n"
                 "inputs, in file order, are the PIN's bits 0, 1, ... (bit 0 the least\n"
                 "significant); bits beyond them stay unconnected. At most 64 inputs (more\n"
                 "with --output, when that output reads none beyond the first 64), one output\n"
                 "(or one chosen with --output), no latches. Only the output's cone is\n"
                 "kept; inverted edges become NOT gates, one per inverted signal. Reports on\n"
                 "stderr the file, its declared inputs, the PIN bits read, the gates by\n"
                 "operation and the depth, and warns when the output is a constant, or becomes\n"
                 "one because it reads PIN bits that every PIN of the kiosk leaves 0. Notes say\n"
                 "what was left out: BLIF's don't-care network and annotations of timing.\n",
             .notes = "FILE and OUT may be - for standard input and output.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&ImportOptions::output,
                 output_option("OUT", "write to OUT instead of standard output")},
                {&ImportOptions::protocol, protocol_option()},
                {&ImportOptions::netlist_output,
                 {.name = "--output",
                  .kind = ValueKind::Text,
                  .value = "NAME|INDEX",
                  .help = "the output to import from a file with several: its name (AIGER "
                          "symbol table, BLIF .outputs) or its index from 0"}}},
    .run = run_import,
};

// The numbers of the bits set in `bits`, as ranges: "0-3, 6".
std::string bit_list(uint64_t bits) {
  std::vector<uint64_t> set;
  for (unsigned bit = 0; bit < 64; ++bit) {
    // The shift binds tighter than &, so this tests one bit at a time. The mask 1001111 collects
    // 0, 1, 2, 3 and 6, in rising order.
    if ((bits >> bit & 1) != 0) set.push_back(bit);
  }
  return number_ranges(set, set.size());
}

// The output reads PIN bits that every PIN leaves 0: a warning when those
// zeros make it a constant, so that no PIN or every PIN opens.
void warn_of_unset_bits(const std::string& title, const LogicNetwork& network,
                        uint64_t unreachable) {
  const std::optional<bool> constant = constant_with_inputs_from_false(network, PIN_RANGE_BITS);
  if (!constant) return;
  const std::string bits =
      (std::has_single_bit(unreachable) ? "PIN bit " : "PIN bits ") + bit_list(unreachable);
  const std::string why = "; every PIN has 0 there, since " + std::to_string(PIN_LENGTH) +
                          " digits reach at most " + pin_digits(LARGEST_PIN) + ", below 2^" +
                          std::to_string(PIN_RANGE_BITS) + "\n";
  if (*constant) {
    std::cerr << title << "warning: every PIN opens the kiosk: the output is true when " << bits
              << (std::has_single_bit(unreachable) ? " is 0" : " are 0") << why;
  } else {
    std::cerr << title << "warning: no PIN opens the kiosk: the output needs a 1 in "
              << (std::has_single_bit(unreachable) ? "" : "at least one of ") << bits << why;
  }
}

void report(const std::string& title, const LogicNetwork& network, const NetworkReach& reach,
            const NetworkCircuit& built) {
  std::cerr << title << "declared inputs: " << network.input_count
            << ", inputs used: " << built.inputs_used;
  if (built.inputs_used > 0) {
    std::cerr << (built.inputs_used == 1 ? " (PIN bit " : " (PIN bits ")
              << bit_list(reach.inputs_read) << ")";
  }
  std::cerr << ", gates: " << built.circuit.gates.size() << " ("
            << gate_counts_text(built.gate_counts) << "), depth: " << built.depth << "\n";
  if (reach.constant) {
    std::cerr << title << "warning: the output is the constant "
              << (*reach.constant ? "true: every PIN opens the kiosk"
                                  : "false: no PIN opens the kiosk")
              << "\n";
  }
  const uint64_t unreachable = reach.inputs_read & ~((uint64_t{1} << PIN_RANGE_BITS) - 1);
  if (unreachable != 0 && !reach.constant) {
    warn_of_unset_bits(title, network, unreachable);
  }
}

CommandResult run_import(const ParsedCommand<ImportOptions>& call) {
  const ImportOptions& options = call.options;
  const int protocol = static_cast<int>(options.protocol);
  const std::string title = command_title(IMPORT.page);
  if (protocol > 0) {
    if (auto refusal = refuse_binary_on_terminal(title, options.output, "a binary pickle")) {
      return std::move(*refusal);
    }
  }
  const std::string& path = call.positional[0];
  std::variant<std::string, ToolFailure> bytes_read = read_tool_input(title, path);
  if (auto* failure = std::get_if<ToolFailure>(&bytes_read)) return std::move(*failure);
  std::string& bytes = std::get<std::string>(bytes_read);
  OutputChoice outputs;
  if (options.netlist_output) outputs.wanted = *options.netlist_output;
  NetlistRead read = read_netlist_file(bytes, outputs);
  if (auto* refusal = std::get_if<ToolFailure>(&read)) {
    ToolFailure failure = titled(title + ": " + path, std::move(*refusal));
    std::string& message = failure.message;
    if (netlist_format_of_content(bytes) == nullptr) {
      if (std::string hint = import_hint(path, bytes); !hint.empty()) {
        message += "\n" + hint;
        message.pop_back();  // the hint's last line feed, which the printing adds
      }
    }
    if (outputs.refused) {
      message += "\nchoose one with --output NAME or INDEX:\n" + output_list(outputs.names);
      message.pop_back();  // the list's last line feed, which the printing adds
    }
    return failure;
  }
  bytes = std::string();  // freed before the conversion
  const LogicNetwork& network = std::get<LogicNetwork>(read);
  const NetworkReach reach = network_reach(network);
  const NetworkCircuit built = circuit_from_network(network);
  const std::string pickle = write_circuit_pickle(built.circuit, protocol);
  if (auto failure = write_tool_output(title, options.output, pickle)) return std::move(*failure);
  for (const std::string& note : outputs.notes) {
    std::cerr << title << ": " << path << ": note: " << note << "\n";
  }
  report(title + ": " + path + ": ", network, reach, built);
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& import_command() {
  static const Command row = command_row(IMPORT);
  return row;
}

}  // namespace kiosk
