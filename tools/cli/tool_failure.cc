#include "cli/tool_failure.h"

#include <iostream>

#include "base/quote.h"

namespace kiosk {

ToolFailure titled(std::string_view title, ToolFailure failure) {
  failure.message = std::string(title) + ": " + failure.message;
  return failure;
}

ToolFailure usage_failure(std::string_view title, std::string_view problem,
                          std::optional<std::string_view> given) {
  std::string text = std::string(title) + ": " + std::string(problem);
  if (given) text += "; given " + quote_text(*given);
  return {text + "\n" + std::string(title) + " --help tells more", EXIT_USAGE};
}

ToolFailure usage_line_failure(std::string_view title, std::string_view problem) {
  return {std::string(title) + ": " + std::string(problem) + " (" + std::string(title) +
              " --help tells more)",
          EXIT_USAGE};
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
