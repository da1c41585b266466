#include <iostream>
#include <variant>

#include "circuit/circuit_pickle.h"
#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/tool_files.h"
#include "pickle/circuit_expansion.h"

namespace kiosk {

std::optional<Circuit> load_circuit_file(const Subcommand& subcommand, const std::string& path) {
  const std::string title = command_title(subcommand);
  std::optional<std::string> bytes = read_tool_input(title, path);
  if (!bytes) return std::nullopt;
  BuildingScope scope("reading the circuit in " + path + " (" + byte_size_text(bytes->size()) +
                      ")");
  std::variant<Circuit, PickleError> read = read_circuit_within_memory(*bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::cerr << title << ": " << path << ": the kiosk refuses it: " << DESERIALIZE_FAILED << ": "
              << error->description() << "\n(kiosk-circuit check " << path << " tells more)\n";
    return std::nullopt;
  }
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
