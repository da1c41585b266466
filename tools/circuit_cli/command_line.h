// The command line of a kiosk-circuit subcommand: its page (synopsis, help),
// its typed options, and the one opening that parses them before it runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/option_table.h"
#include "cli/tool_failure.h"

namespace kiosk {

// What a subcommand's usage says, apart from its options.
struct CommandPage {
  std::string_view name;        // "check"
  std::string_view summary;     // one line for kiosk-circuit --help
  std::string_view operands;    // the synopsis before the options: "FILE [PIN ...]"
  std::string_view about;       // the --help text between the synopsis and the options
  std::string_view notes = {};  // the --help text after the options
  size_t min_positional = 0;
  size_t max_positional = 0;  // SIZE_MAX for any number
};

// A subcommand: its page, its options bound to the members of Options,
// and what it does with them once they are read.
template <class Options>
struct Subcommand {
  CommandPage page;
  OptionTable<Options> options;
  CommandResult (*run)(const ParsedCommand<Options>& call);
};

// A row of kiosk-circuit's table of subcommands.
struct Command {
  const CommandPage* page;
  std::span<const OptionShape> options;
  // Parses the words after the command's name, then runs it.
  std::function<CommandResult(std::span<const std::string_view>)> run;
};

// How a command ends before it runs: the usage failure for a refused
// option (`error`) or a wrong count of operands, or the --help text written
// to standard output; nullopt to run it.
std::optional<CommandResult> command_opening(const CommandPage& page,
                                             std::span<const OptionShape> options,
                                             const OptionError* error, bool help,
                                             std::span<const std::string> positional);

// Reads `args` against the subcommand's table and runs it with its options.
template <class Options>
CommandResult parse_and_run(const Subcommand<Options>& command,
                            std::span<const std::string_view> args) {
  auto read = command.options.parse(args);
  const auto* error = std::get_if<OptionError>(&read);
  const auto* call = std::get_if<ParsedCommand<Options>>(&read);
  const std::span<const std::string> positional =
      call ? std::span<const std::string>(call->positional) : std::span<const std::string>();
  if (std::optional<CommandResult> stop = command_opening(command.page, command.options.shapes(),
                                                          error, call && call->help, positional)) {
    return std::move(*stop);
  }
  return command.run(*call);
}

// The subcommand as a row of the table; `command` lives as long as the program.
template <class Options>
Command command_row(const Subcommand<Options>& command) {
  return {
      &command.page, command.options.shapes(),
      [&command](std::span<const std::string_view> args) { return parse_and_run(command, args); }};
}

// The --help text: the synopsis, the about text, the options and the notes.
std::string usage_text(const CommandPage& page, std::span<const OptionShape> options);

// The failure "kiosk-circuit NAME: PROBLEM", with `given` quoted when there
// is one ("; given \"12\""), and a line that points to --help; EXIT_USAGE.
ToolFailure usage_failure(const CommandPage& page, std::string_view problem,
                          std::optional<std::string_view> given = std::nullopt);

// The same for kiosk-circuit itself, whose --help lists the commands.
ToolFailure usage_failure(std::string_view problem,
                          std::optional<std::string_view> given = std::nullopt);

// The synopsis without "usage: kiosk-circuit ", on one line:
// "check FILE [--solve-time SECONDS]".
std::string synopsis(const CommandPage& page, std::span<const OptionShape> options);

// "kiosk-circuit NAME", the prefix of the command's messages.
std::string command_title(std::string_view name);
inline std::string command_title(const CommandPage& page) { return command_title(page.name); }

// The --protocol option: a pickle protocol from MIN_PICKLE_PROTOCOL to
// MAX_PICKLE_PROTOCOL, the writer's default when absent.
OptionShape protocol_option();

// The -o option; its member's initializer "-" makes standard output the default.
OptionShape output_option(std::string_view value, std::string help);

// Runs one subcommand and prints its failure; when it runs out of memory,
// says so in words on stderr, and any other exception in its own words, with
// EXIT_FAILED.
int run_guarded(const Command& command, std::span<const std::string_view> args);

}  // namespace kiosk
