// What ends a tool's command short, as one value: the lines for stderr and
// the exit status; the libraries return it, the command's top prints it once.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kiosk {

inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = 1;  // the command ran and found a fault
inline constexpr int EXIT_USAGE = 2;

struct ToolFailure {
  std::string message;  // its lines, without the last line feed
  int status = EXIT_FAILED;
};

// "TITLE: MESSAGE": `failure` told as the tool named `title` tells it.
ToolFailure titled(std::string_view title, ToolFailure failure);

// The one wording of a usage error: "TITLE: PROBLEM", with `given` quoted
// when there is one ("; given \"12\""), and the line "TITLE --help tells
// more"; EXIT_USAGE.
ToolFailure usage_failure(std::string_view title, std::string_view problem,
                          std::optional<std::string_view> given = std::nullopt);

// The usage error in one line, as kiosk-health and kiosk-container word it:
// "TITLE: PROBLEM (TITLE --help tells more)"; EXIT_USAGE.
ToolFailure usage_line_failure(std::string_view title, std::string_view problem);

// Prints the failure's message and a line feed on stderr; answers its status.
int print_failure(const ToolFailure& failure);

// A command's end: its exit status, or the failure its top prints.
using CommandResult = std::variant<int, ToolFailure>;

// Prints the failure when there is one; answers the exit status.
int finish(const CommandResult& result);

}  // namespace kiosk
