// The command line of a kiosk-circuit subcommand: positional arguments,
// the options that take a value, --help, and usage errors with the usage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiosk {

inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = 1;  // the command ran and found a fault
inline constexpr int EXIT_USAGE = 2;

struct CommandSpec {
  std::string_view name;   // "check"
  std::string_view usage;  // the --help text, ending in a line feed
  std::vector<std::string_view> value_options;  // e.g. "-o", "--protocol"
  size_t min_positional = 0;
  size_t max_positional = 0;  // SIZE_MAX for any number
  std::vector<std::string_view> flags = {};  // options without a value, e.g. "--progress"
};

struct CommandArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;

  std::string option(std::string_view name, std::string_view fallback) const;
  bool has(std::string_view name) const { return options.contains(name); }
};

// Parses `args` (the words after the subcommand's name). "-" alone is a
// positional argument (standard input or output) and "--" ends the options.
// On --help prints the usage and returns EXIT_SUCCEEDED; on a usage error
// prints it with the usage to stderr and returns EXIT_USAGE; otherwise
// returns nullopt and fills `parsed`.
std::optional<int> parse_command(const CommandSpec& spec, std::span<const std::string_view> args,
                                 CommandArgs& parsed);

// Prints "kiosk-circuit NAME: PROBLEM" and the usage to stderr.
int usage_error(const CommandSpec& spec, std::string_view problem);

// "kiosk-circuit NAME", the prefix of the command's messages.
std::string command_title(const CommandSpec& spec);

// A pickle protocol from 0 to 4, or nullopt.
std::optional<int> parse_protocol(std::string_view text);

// A whole number of at least 1 in decimal digits, or nullopt.
std::optional<uint64_t> parse_count(std::string_view text);

// A number of seconds, 0 or more, in decimal ("5", "0.5"), up to a year.
std::optional<double> parse_seconds(std::string_view text);

}  // namespace kiosk
