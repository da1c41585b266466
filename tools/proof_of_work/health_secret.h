// The operator's pass past the proof of work for the health check: a secret
// read once from a file the operator keeps, never built in, compared in
// constant time.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "cli/tool_failure.h"

namespace kiosk {

class HealthSecret {
 public:
  // Its length bounds, printable ASCII without spaces.
  static constexpr size_t MIN_LENGTH = 16;
  static constexpr size_t MAX_LENGTH = 256;

  // The secret in the file's first line (its end of line not included), or
  // the failure that says why the file cannot serve, naming it.
  static std::variant<HealthSecret, ToolFailure> read(const std::string& path);

  // Whether `answer` is the secret; its time depends on the lengths alone.
  bool matches(std::string_view answer) const;

  const std::string& text() const { return text_; }

 private:
  explicit HealthSecret(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace kiosk
