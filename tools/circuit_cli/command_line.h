// The command line of a kiosk-circuit subcommand: positional arguments,
// the options that take a value, --help, and usage errors in two lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"

namespace kiosk {

inline constexpr int EXIT_SUCCEEDED = 0;
inline constexpr int EXIT_FAILED = 1;  // the command ran and found a fault
inline constexpr int EXIT_USAGE = 2;

struct Subcommand {
  std::string_view name;      // "check"
  std::string_view summary;   // one line for kiosk-circuit --help
  std::string_view operands;  // the synopsis before the options: "FILE [PIN ...]"
  std::string about;          // the --help text between the synopsis and the options
  std::vector<OptionSpec> options = {};
  std::string_view notes = {};  // the --help text after the options
  size_t min_positional = 0;
  size_t max_positional = 0;  // SIZE_MAX for any number
};

using CommandArgs = ParsedOptions;

// Parses `args` (the words after the subcommand's name) against the
// subcommand's options and counts its operands. On --help prints the usage
// and returns EXIT_SUCCEEDED (EXIT_FAILED when it cannot); on a usage error
// prints it as usage_error() does and returns EXIT_USAGE; otherwise returns
// nullopt and fills `parsed`.
std::optional<int> parse_command(const Subcommand& subcommand,
                                 std::span<const std::string_view> args, CommandArgs& parsed);

// The --help text: the synopsis, the about text, the options and the notes.
std::string usage_text(const Subcommand& subcommand);

// Prints "kiosk-circuit NAME: PROBLEM", with `given` quoted when there is
// one ("; given \"12\""), and a line that points to --help, to stderr;
// returns EXIT_USAGE.
int usage_error(const Subcommand& subcommand, std::string_view problem,
                std::optional<std::string_view> given = std::nullopt);

// The same for kiosk-circuit itself, whose --help lists the commands.
int usage_error(std::string_view problem, std::optional<std::string_view> given = std::nullopt);

// The synopsis without "usage: kiosk-circuit ", on one line:
// "check FILE [--solve-time SECONDS]".
std::string synopsis(const Subcommand& subcommand);

// "kiosk-circuit NAME", the prefix of the command's messages.
std::string command_title(std::string_view name);
inline std::string command_title(const Subcommand& subcommand) {
  return command_title(subcommand.name);
}

// The --protocol option: a pickle protocol from MIN_PICKLE_PROTOCOL to
// MAX_PICKLE_PROTOCOL, the writer's default when absent.
OptionSpec protocol_option();

// The -o option, standard output by default.
OptionSpec output_option(std::string_view value, std::string help);

// The -o option's path, "-" (standard output) when absent.
inline std::string output_path(const CommandArgs& parsed) {
  return parsed.has("-o") ? parsed.text("-o") : "-";
}

// Runs one subcommand; when it runs out of memory, says so in words on
// stderr and answers EXIT_FAILED.
int run_guarded(std::string_view name, int (*run)(std::span<const std::string_view>),
                std::span<const std::string_view> args);

}  // namespace kiosk
