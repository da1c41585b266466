// File input for the command-line tools: whole reads, with "-" standing for
// standard input. Output goes through output_file.h.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "cli/tool_failure.h"

namespace kiosk {

// The whole file, or what stopped the reading: "TOOL: cannot read PATH: REASON".
std::variant<std::string, ToolFailure> read_tool_input(std::string_view tool,
                                                       const std::string& path);

}  // namespace kiosk
