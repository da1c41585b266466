// The command line of a kiosk-circuit subcommand: positional arguments,
// the options that take a value, --help, and usage errors in two lines.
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

struct Subcommand {
  std::string_view name;                        // "check"
  std::string_view summary;                     // one line for kiosk-circuit --help
  std::string_view usage;                       // the --help text, ending in a line feed
  std::vector<std::string_view> value_options;  // e.g. "-o", "--protocol"
  size_t min_positional = 0;
  size_t max_positional = 0;                        // SIZE_MAX for any number
  std::vector<std::string_view> flag_options = {};  // without a value, e.g. "--force"
};

struct CommandArgs {
  std::vector<std::string> positional;
  std::map<std::string, std::string, std::less<>> options;

  std::string option(std::string_view name, std::string_view fallback) const;
  bool has(std::string_view name) const { return options.contains(name); }
};

// Parses `args` (the words after the subcommand's name). "-" alone is a
// positional argument (standard input or output) and "--" ends the options.
// A flag stands in `options` with an empty value. On --help prints the usage
// and returns EXIT_SUCCEEDED (EXIT_FAILED when it cannot); on a usage error
// prints it as usage_error() does and returns EXIT_USAGE; otherwise returns
// nullopt and fills `parsed`.
std::optional<int> parse_command(const Subcommand& subcommand,
                                 std::span<const std::string_view> args, CommandArgs& parsed);

// Prints "kiosk-circuit NAME: PROBLEM", with `given` quoted when there is
// one ("; given \"12\""), and a line that points to --help, to stderr;
// returns EXIT_USAGE.
int usage_error(const Subcommand& subcommand, std::string_view problem,
                std::optional<std::string_view> given = std::nullopt);

// The same for kiosk-circuit itself, whose --help lists the commands.
int usage_error(std::string_view problem, std::optional<std::string_view> given = std::nullopt);

// The usage's synopsis without "usage: kiosk-circuit ", on one line:
// "check FILE [--solve-time SECONDS]".
std::string synopsis(const Subcommand& subcommand);

// "kiosk-circuit NAME", the prefix of the command's messages.
std::string command_title(std::string_view name);
inline std::string command_title(const Subcommand& subcommand) {
  return command_title(subcommand.name);
}

// The --protocol option, a pickle protocol from MIN_PICKLE_PROTOCOL to
// MAX_PICKLE_PROTOCOL (the writer's default when absent), or nullopt after a
// usage error.
std::optional<int> protocol_option(const Subcommand& subcommand, const CommandArgs& parsed);

// A whole number of at least 1 in decimal digits, or nullopt.
std::optional<uint64_t> parse_count(std::string_view text);

// A number of seconds, 0 or more, in decimal ("5", "0.5"), up to a year.
std::optional<double> parse_seconds(std::string_view text);

// Runs one subcommand; when it runs out of memory, says so in words on
// stderr and answers EXIT_FAILED.
int run_guarded(std::string_view name, int (*run)(std::span<const std::string_view>),
                std::span<const std::string_view> args);

}  // namespace kiosk
