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
    "convert",
    "usage: kiosk-circuit convert FILE [-o OUT] [--protocol N]\n"
    "\n"
    "Reads the circuit pickle in FILE as python3's pickle module reads it, memo\n"
    "references included (the default pickler's form, which the kiosk refuses),\n"
    "and writes the same circuit in the form that the kiosk loads.\n"
    "  -o OUT         write to OUT instead of standard output\n"
    "  --protocol N   pickle protocol 0 to 4 (default 4)\n"
    "FILE and OUT may be - for standard input and output.\n",
    {"-o", "--protocol"},
    1,
    1,
};

}  // namespace

int run_convert_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(CONVERT, args, parsed)) return *status;
  const std::optional<int> protocol = protocol_option(CONVERT, parsed);
  if (!protocol) return EXIT_USAGE;
  const std::string title = command_title(CONVERT);
  const std::string& path = parsed.positional[0];
  std::optional<std::string> bytes = read_tool_input(title, path);
  if (!bytes) return EXIT_FAILED;
  std::optional<BuildingScope> scope(std::in_place, "reading " + path + " as python3 reads it (" +
                                                        byte_size_text(bytes->size()) + ")");
  std::variant<LenientCircuit, PickleError> read = read_circuit_leniently(*bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::cerr << title << ": " << path << " holds no circuit: " << error->description() << "\n";
    return EXIT_FAILED;
  }
  const LenientCircuit& circuit = std::get<LenientCircuit>(read);
  if (circuit.trailing_bytes > 0) {
    std::cerr << title << ": note: ignored " << circuit.trailing_bytes
              << " bytes after the pickle in " << path << "\n";
  }
  scope.emplace("writing the pickle of " + std::to_string(circuit.circuit.gates.size()) + " gates");
  const std::string pickle = write_circuit_pickle(circuit.circuit, *protocol);
  return write_tool_output(title, parsed.option("-o", "-"), pickle) ? EXIT_SUCCEEDED : EXIT_FAILED;
}

}  // namespace kiosk
