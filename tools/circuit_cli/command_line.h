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
#include "cli/output_file.h"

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

// Where parsing ends a command before it runs: --help, whose usage text
// goes to standard output, or a usage error, whose lines go to stderr.
struct ParseStop {
  int status = EXIT_USAGE;  // EXIT_SUCCEEDED for --help
  std::string text;
};

// Parses `args` (the words after the subcommand's name) against the
// subcommand's options and counts its operands. Answers the stop for --help
// or a usage error (worded as usage_error() prints it); otherwise nullopt,
// with `parsed` filled.
std::optional<ParseStop> parse_command(const Subcommand& subcommand,
                                       std::span<const std::string_view> args, CommandArgs& parsed);

// Prints `stop` and answers its status, or EXIT_FAILED when the usage
// cannot be written.
int print_stop(const Subcommand& subcommand, const ParseStop& stop);

// Prints `message` and a line feed on stderr; answers `status`.
int print_failure(std::string_view message, int status = EXIT_FAILED);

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
