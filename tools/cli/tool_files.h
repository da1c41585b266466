// File input for the command-line tools: whole reads, with "-" standing for
// standard input. Output goes through output_file.h.
#pragma once

#include <string>
#include <variant>

namespace kiosk {

// Why a tool's input could not be read: "cannot read PATH: REASON".
struct ToolInputError {
  std::string message;
};

// The whole file, or what stopped the reading.
std::variant<std::string, ToolInputError> read_tool_input(const std::string& path);

}  // namespace kiosk
