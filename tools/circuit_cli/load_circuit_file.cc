#include <variant>

#include "circuit/circuit_pickle.h"
#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/tool_files.h"
#include "pickle/circuit_expansion.h"

namespace kiosk {

std::variant<Circuit, ToolFailure> load_circuit_file(const CommandPage& page,
                                                     const std::string& path) {
  const std::string title = command_title(page);
  std::variant<std::string, ToolFailure> bytes_read = read_tool_input(title, path);
  if (auto* failure = std::get_if<ToolFailure>(&bytes_read)) return std::move(*failure);
  std::string& bytes = std::get<std::string>(bytes_read);
  BuildingScope scope("reading the circuit in " + path + " (" + byte_size_text(bytes.size()) + ")");
  std::variant<Circuit, PickleError, ConversionRefusal> read = read_circuit_within_memory(bytes);
  if (auto* error = std::get_if<PickleError>(&read)) {
    return ToolFailure{title + ": " + path +
                       ": the kiosk refuses it: " + deserialize_failure(*error) +
                       "\n(kiosk-circuit check " + path + " tells more)"};
  }
  if (auto* refusal = std::get_if<ConversionRefusal>(&read)) {
    return ToolFailure{title + ": " + refusal->reason};
  }
  return std::move(std::get<Circuit>(read));
}

}  // namespace kiosk
