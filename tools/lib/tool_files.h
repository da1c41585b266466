// File input and output for the command-line tools: whole reads and writes,
// with "-" standing for standard input or output.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// The whole file, or nullopt after a message on stderr naming `tool`.
std::optional<std::string> read_tool_input(std::string_view tool, const std::string& path);

// Writes all of `bytes`; false after a message on stderr naming `tool`.
bool write_tool_output(std::string_view tool, const std::string& path, std::string_view bytes);

}  // namespace kiosk
