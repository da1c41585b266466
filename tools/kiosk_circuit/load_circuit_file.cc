/*
 * Loads a circuit for a subcommand in two steps, reading the bytes and then decoding them; either
 * failure is reported on stderr under the command's title, and the caller sees only nullopt.
 */
#include <iostream>
#include <variant>

#include "circuit/circuit_pickle.h"
#include "kiosk_circuit/circuit_expansion.h"
#include "kiosk_circuit/commands.h"
#include "lib/memory_use.h"
#include "lib/tool_files.h"

namespace kiosk {

std::optional<Circuit> load_circuit_file(const CommandSpec& spec, const std::string& path) {
  const std::string title = command_title(spec);
  std::optional<std::string> bytes = read_tool_input(title, path);
  // read_tool_input() has already printed the reason.
  if (!bytes) return std::nullopt;
  BuildingScope scope("reading the circuit in " + path + " (" + byte_size_text(bytes->size()) +
                      ")");
  std::variant<Circuit, PickleError> read = read_circuit_within_memory(*bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::cerr << title << ": " << path << ": the kiosk refuses it: " << DESERIALIZE_FAILED << ": "
              << error->description() << "\n(kiosk-circuit check " << path << " tells more)\n";
    return std::nullopt;
  }
  // The circuit is moved out of the local variant, which spares a copy of its gates and netlist.
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
