#include "cli/tool_files.h"

#include <variant>

#include "base/read_file.h"
#include "cli/memory_use.h"

namespace kiosk {

std::variant<std::string, ToolFailure> read_tool_input(std::string_view tool,
                                                       const std::string& path) {
  BuildingScope scope("reading " + path);
  std::variant<std::string, IoError> content =
      read_whole_file(path == "-" ? "/dev/stdin" : path.c_str());
  if (auto* error = std::get_if<IoError>(&content)) {
    return ToolFailure{std::string(tool) + ": cannot read " + path + ": " + error->display_text()};
  }
  return std::move(std::get<std::string>(content));
}

}  // namespace kiosk
