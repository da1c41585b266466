// File input for the command-line tools: whole reads, with "-" standing for
// standard input. Output goes through output_file.h.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// The whole file, or nullopt after a message on stderr naming `tool`.
std::optional<std::string> read_tool_input(std::string_view tool, const std::string& path);

}  // namespace kiosk
