#include <iostream>
#include <optional>
#include <variant>

#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"
#include "pickle/lenient_reader.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

struct ConvertOptions {
  std::string output = "-";
  uint64_t protocol = 0;
};

CommandResult run_convert(const ParsedCommand<ConvertOptions>& call);

const Subcommand<ConvertOptions> CONVERT = {
    .page = {.name = "convert",
             .summary = "rewrite python3's default pickle so that the kiosk loads it",
             .operands = "FILE",
             .about = "Reads the circuit pickle in FILE as python3's pickle module reads it, memo\n"
                      "references included (the default pickler's form, which the kiosk refuses),\n"
                      "and writes the same circuit in the form that the kiosk loads.\n",
             .notes = "FILE and OUT may be - for standard input and output.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&ConvertOptions::output,
                 output_option("OUT", "write to OUT instead of standard output")},
                {&ConvertOptions::protocol, protocol_option()}},
    .run = run_convert,
};

CommandResult run_convert(const ParsedCommand<ConvertOptions>& call) {
  const int protocol = static_cast<int>(call.options.protocol);
  const std::string title = command_title(CONVERT.page);
  if (protocol > 0) {
    if (auto refusal = refuse_binary_on_terminal(title, call.options.output, "a binary pickle")) {
      return std::move(*refusal);
    }
  }
  const std::string& path = call.positional[0];
  std::variant<std::string, ToolFailure> bytes_read = read_tool_input(title, path);
  if (auto* failure = std::get_if<ToolFailure>(&bytes_read)) return std::move(*failure);
  std::string& bytes = std::get<std::string>(bytes_read);
  std::optional<BuildingScope> scope(std::in_place, "reading " + path + " as python3 reads it (" +
                                                        byte_size_text(bytes.size()) + ")");
  std::variant<LenientCircuit, PickleError, ConversionRefusal> read = read_circuit_leniently(bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    return ToolFailure{title + ": " + path + " holds no circuit: " + error->description()};
  }
  if (auto* refusal = std::get_if<ConversionRefusal>(&read)) {
    return ToolFailure{title + ": " + refusal->reason};
  }
  const LenientCircuit& circuit = std::get<LenientCircuit>(read);
  if (circuit.trailing_bytes > 0) {
    std::cerr << title << ": note: ignored " << circuit.trailing_bytes
              << " bytes after the pickle in " << path << "\n";
  }
  scope.emplace("writing the pickle of " + std::to_string(circuit.circuit.gates.size()) + " gates");
  const std::string pickle = write_circuit_pickle(circuit.circuit, protocol);
  if (auto failure = write_tool_output(title, call.options.output, pickle)) {
    return std::move(*failure);
  }
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& convert_command() {
  static const Command row = command_row(CONVERT);
  return row;
}

}  // namespace kiosk
