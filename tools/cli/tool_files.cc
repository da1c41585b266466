#include "cli/tool_files.h"

#include <variant>

#include "base/read_file.h"
#include "cli/memory_use.h"

namespace kiosk {

std::variant<std::string, ToolInputError> read_tool_input(const std::string& path) {
  BuildingScope scope("reading " + path);
  std::variant<std::string, IoError> content =
      read_whole_file(path == "-" ? "/dev/stdin" : path.c_str());
  if (auto* error = std::get_if<IoError>(&content)) {
    return ToolInputError{"cannot read " + path + ": " + error->display_text()};
  }
  return std::move(std::get<std::string>(content));
}

}  // namespace kiosk
