/*
 * Holds what the kiosk-circuit subcommands share: help text, argument parsing, usage errors and
 * the guard against running out of memory. Help and parsing both work from the same Subcommand
 * table, so the synopsis and the accepted options cannot drift apart. parse_command prints
 * nothing; it returns a ParseStop, which print_stop sends to the right stream and turns into an
 * exit status.
 */
#include "circuit_cli/command_line.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>
#include <variant>

#include "base/quote.h"
#include "cli/memory_use.h"
#include "pickle/pickle_writer.h"

namespace kiosk {

namespace {

// The name comes first, and usage_text relies on that. Operands and options stay separate words so
// that usage_lines gets them one by one.
std::vector<std::string> synopsis_words(const Subcommand& subcommand) {
  std::vector<std::string> words = {std::string(subcommand.name)};
  if (!subcommand.operands.empty()) words.emplace_back(subcommand.operands);
  // The strings belong to the temporary vector that option_words returns, which lives until the
  // loop ends, so they can be moved out.
  for (std::string& word : option_words(subcommand.options)) words.push_back(std::move(word));
  return words;
}

}  // namespace

std::string synopsis(const Subcommand& subcommand) {
  std::string text;
  for (const std::string& word : synopsis_words(subcommand)) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

std::string usage_text(const Subcommand& subcommand) {
  std::vector<std::string> words = synopsis_words(subcommand);
  // The name becomes part of the command and is then erased from the words; otherwise it would
  // appear twice in the usage line.
  const std::string command = "kiosk-circuit " + words[0];
  words.erase(words.begin());
  return usage_lines(command, words) + "\n" + subcommand.about + options_help(subcommand.options) +
         std::string(subcommand.notes);
}

std::string command_title(std::string_view name) { return "kiosk-circuit " + std::string(name); }

namespace {

// "TITLE: PROBLEM[; given "GIVEN"]" and the line that points to --help.
std::string usage_error_text(const std::string& title, std::string_view problem,
                             std::optional<std::string_view> given) {
  // For check with the words a and b, this gives: kiosk-circuit check: too many arguments; given
  // "b". The second line is: kiosk-circuit check --help tells more.
  std::string text = title + ": " + std::string(problem);
  if (given) text += "; given " + quote_text(*given);
  return text + "\n" + title + " --help tells more\n";
}

ParseStop usage_stop(const Subcommand& subcommand, std::string_view problem,
                     std::optional<std::string_view> given = std::nullopt) {
  return {.status = EXIT_USAGE,
          .text = usage_error_text(command_title(subcommand), problem, given)};
}

}  // namespace

int usage_error(const Subcommand& subcommand, std::string_view problem,
                std::optional<std::string_view> given) {
  std::cerr << usage_error_text(command_title(subcommand), problem, given);
  return EXIT_USAGE;
}

int usage_error(std::string_view problem, std::optional<std::string_view> given) {
  std::cerr << usage_error_text("kiosk-circuit", problem, given);
  return EXIT_USAGE;
}

std::optional<ParseStop> parse_command(const Subcommand& subcommand,
                                       std::span<const std::string_view> args,
                                       CommandArgs& parsed) {
  std::variant<ParsedOptions, OptionError> read = parse_options(subcommand.options, args);
  if (const auto* error = std::get_if<OptionError>(&read)) {
    return usage_stop(subcommand, error->problem, error->given);
  }
  parsed = std::get<ParsedOptions>(std::move(read));
  // Help is tested before the operands are counted, so "check --help" works without a FILE. By
  // this point parsed has been filled, even if one of the stops below follows.
  if (parsed.help) return ParseStop{.status = EXIT_SUCCEEDED, .text = usage_text(subcommand)};
  if (parsed.positional.size() < subcommand.min_positional) {
    return usage_stop(subcommand, "missing arguments");
  }
  // The first surplus operand is the one quoted: with a maximum of 1 and the operands a, b and c,
  // index 1 is b. A maximum of SIZE_MAX can never be exceeded, so the index is not reached then.
  if (parsed.positional.size() > subcommand.max_positional) {
    return usage_stop(subcommand, "too many arguments",
                      parsed.positional[subcommand.max_positional]);
  }
  return std::nullopt;
}

int print_stop(const Subcommand& subcommand, const ParseStop& stop) {
  // Errors keep their own status and go to stderr. Help is the requested output, so it takes the
  // same route as a command's result, and a failed write turns success into EXIT_FAILED.
  if (stop.status != EXIT_SUCCEEDED) {
    std::cerr << stop.text;
    return stop.status;
  }
  const std::optional<WriteFailure> failure =
      write_tool_output(command_title(subcommand), "-", stop.text);
  return failure ? print_failure(failure->message) : EXIT_SUCCEEDED;
}

int print_failure(std::string_view message, int status) {
  std::cerr << message << '\n';
  return status;
}

OptionSpec protocol_option() {
  return {.name = "--protocol",
          .kind = OptionKind::Count,
          .value = "N",
          .min = MIN_PICKLE_PROTOCOL,
          .max = MAX_PICKLE_PROTOCOL,
          .fallback = std::to_string(DEFAULT_PICKLE_PROTOCOL),
          .help = "pickle protocol"};
}

OptionSpec output_option(std::string_view value, std::string help) {
  return {.name = "-o", .kind = OptionKind::Text, .value = value, .help = std::move(help)};
}

// Both exceptions mean that a container could not grow: bad_alloc when the allocation fails,
// length_error when the size asked for exceeds what the container can ever hold. Other exceptions
// pass through to the caller. The title is built before the try so that both handlers can use it.
int run_guarded(std::string_view name, int (*run)(std::span<const std::string_view>),
                std::span<const std::string_view> args) {
  const std::string title = command_title(name);
  try {
    return run(args);
  } catch (const std::bad_alloc&) {
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  } catch (const std::length_error&) {
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  }
  return EXIT_FAILED;
}

}  // namespace kiosk
