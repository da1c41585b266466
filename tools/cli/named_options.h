// Options read back by their names: kept only for kiosk-session and
// kiosk-container until they take typed tables (option_table.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cli/option_table.h"

namespace kiosk {

enum class OptionKind {
  Flag,
  Count,    // a Number in the short wording
  Decimal,  // a Number in the decimal wording
  Seconds,
  Pin,
  Text,
};

struct OptionSpec {
  std::string_view name;
  OptionKind kind = OptionKind::Flag;
  std::string_view value = {};
  uint64_t min = 0;
  uint64_t max = NO_MAXIMUM;
  std::string_view unit = {};
  std::string fallback = {};  // the default
  std::string help = {};
  bool required = false;
};

// The row's shape as option_table.h states it.
OptionShape shape_of(const OptionSpec& spec);

class ParsedOptions {
 public:
  bool help = false;
  std::vector<std::string> positional;
  size_t dashes = SIZE_MAX;

  bool has(std::string_view name) const { return given_.contains(name); }
  // The value given, else the default; "" when neither.
  std::string text(std::string_view name) const;
  // The number of a Count, Decimal or Pin option, given or its default.
  uint64_t number(std::string_view name) const;
  double seconds(std::string_view name) const;

 private:
  friend std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec>,
                                                                std::span<const std::string_view>,
                                                                bool);
  std::map<std::string, std::string, std::less<>> given_;
  std::map<std::string, std::string, std::less<>> values_;  // defaults included
  std::map<std::string, OptionShape, std::less<>> shapes_;
};

std::variant<ParsedOptions, OptionError> parse_options(std::span<const OptionSpec> table,
                                                       std::span<const std::string_view> args,
                                                       bool last_wins = false);
std::optional<OptionError> check_option_value(const OptionSpec& option, std::string_view text);
std::vector<std::string> option_words(std::span<const OptionSpec> table);
std::string options_help(std::span<const OptionSpec> table);

}  // namespace kiosk
