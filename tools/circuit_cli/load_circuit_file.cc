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
  std::variant<std::string, ToolInputError> bytes_read = read_tool_input(path);
  if (auto* error = std::get_if<ToolInputError>(&bytes_read)) {
    std::cerr << title << ": " << error->message << "\n";
    return std::nullopt;
  }
  std::string& bytes = std::get<std::string>(bytes_read);
  BuildingScope scope("reading the circuit in " + path + " (" + byte_size_text(bytes.size()) + ")");
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    std::cerr << title << ": " << path << ": the kiosk refuses it: " << deserialize_failure(*error)
              << "\n(kiosk-circuit check " << path << " tells more)\n";
    return std::nullopt;
  }
  if (auto* refusal = std::get_if<ConversionRefusal>(&read)) {
    std::cerr << title << ": " << refusal->reason << "\n";
    return std::nullopt;
  }
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
