/*
 * Rewrites a pickle by reading it leniently into a circuit and writing that circuit out afresh.
 * Options are checked first, then the input is read and converted, and the output is written only
 * once the whole new pickle is in memory. A file that cannot be converted therefore ends the
 * command before the output step. Messages and notes go to stderr, which keeps standard output
 * free for the pickle.
 */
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

const Subcommand CONVERT = {
    .name = "convert",
    .summary = "rewrite python3's default pickle so that the kiosk loads it",
    .operands = "FILE",
    .about =
        "Reads the circuit pickle in FILE as python3's pickle module reads it, memo\n"
        "references included (the default pickler's form, which the kiosk refuses),\n"
        "and writes the same circuit in the form that the kiosk loads.\n",
    .options = {output_option("OUT", "write to OUT instead of standard output"), protocol_option()},
    .notes = "FILE and OUT may be - for standard input and output.\n",
    .min_positional = 1,
    .max_positional = 1,
};

}  // namespace

int run_convert_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(CONVERT, args, parsed))
    return print_stop(CONVERT, *stop);
  // The option's limits keep the number between the lowest and highest pickle protocol, so the
  // narrowing to int loses nothing.
  const int protocol = static_cast<int>(parsed.number("--protocol"));
  const std::string title = command_title(CONVERT);
  // Protocol 0 is plain ASCII and may be shown on a terminal; the later protocols are binary. The
  // test stands before the input is read, so a wrong call ends at once and counts as a usage
  // error.
  if (protocol > 0) {
    if (auto refusal = refuse_binary_on_terminal(title, output_path(parsed), "a binary pickle")) {
      return print_failure(refusal->message, EXIT_USAGE);
    }
  }
  const std::string& path = parsed.positional[0];
  std::variant<std::string, ToolInputError> bytes_read = read_tool_input(path);
  if (auto* error = std::get_if<ToolInputError>(&bytes_read)) {
    std::cerr << title << ": " << error->message << "\n";
    return EXIT_FAILED;
  }
  std::string& bytes = std::get<std::string>(bytes_read);
  std::optional<BuildingScope> scope(std::in_place, "reading " + path + " as python3 reads it (" +
                                                        byte_size_text(bytes.size()) + ")");
  std::variant<LenientCircuit, PickleError, ConversionRefusal> read = read_circuit_leniently(bytes);
  // Two different failures: a PickleError means that the bytes do not describe a circuit, while a
  // ConversionRefusal brings its own reason and is printed as it stands.
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::cerr << title << ": " << path << " holds no circuit: " << error->description() << "\n";
    return EXIT_FAILED;
  }
  if (auto* refusal = std::get_if<ConversionRefusal>(&read)) {
    std::cerr << title << ": " << refusal->reason << "\n";
    return EXIT_FAILED;
  }
  const LenientCircuit& circuit = std::get<LenientCircuit>(read);
  // Bytes after the pickle do not stop the conversion. They are left out of the result, and the
  // note does not change the exit status.
  if (circuit.trailing_bytes > 0) {
    std::cerr << title << ": note: ignored " << circuit.trailing_bytes
              << " bytes after the pickle in " << path << "\n";
  }
  // Replaces the reading phase with the writing phase; emplace destroys the old scope before it
  // makes the new one.
  scope.emplace("writing the pickle of " + std::to_string(circuit.circuit.gates.size()) + " gates");
  const std::string pickle = write_circuit_pickle(circuit.circuit, protocol);
  if (auto failure = write_tool_output(title, output_path(parsed), pickle)) {
    return print_failure(failure->message);
  }
  return EXIT_SUCCEEDED;
}

const Subcommand& convert_subcommand() { return CONVERT; }

}  // namespace kiosk
