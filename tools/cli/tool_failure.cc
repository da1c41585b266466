#include "cli/tool_failure.h"

#include <iostream>

namespace kiosk {

ToolFailure titled(std::string_view title, ToolFailure failure) {
  failure.message = std::string(title) + ": " + failure.message;
  return failure;
}

int print_failure(const ToolFailure& failure) {
  std::cerr << failure.message << '\n';
  return failure.status;
}

int finish(const CommandResult& result) {
  if (const auto* failure = std::get_if<ToolFailure>(&result)) return print_failure(*failure);
  return std::get<int>(result);
}

}  // namespace kiosk
