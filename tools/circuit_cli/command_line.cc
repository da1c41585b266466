#include "circuit_cli/command_line.h"

#include <algorithm>
#include <iostream>
#include <new>
#include <stdexcept>
#include <variant>

#include "base/quote.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "pickle/pickle_writer.h"

namespace kiosk {

namespace {

std::vector<std::string> synopsis_words(const Subcommand& subcommand) {
  std::vector<std::string> words = {std::string(subcommand.name)};
  if (!subcommand.operands.empty()) words.emplace_back(subcommand.operands);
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
  const std::string command = "kiosk-circuit " + words[0];
  words.erase(words.begin());
  return usage_lines(command, words) + "\n" + subcommand.about + options_help(subcommand.options) +
         std::string(subcommand.notes);
}

std::string command_title(std::string_view name) { return "kiosk-circuit " + std::string(name); }

namespace {

int usage_error_of(const std::string& title, std::string_view problem,
                   std::optional<std::string_view> given) {
  std::cerr << title << ": " << problem;
  if (given) std::cerr << "; given " << quote_text(*given);
  std::cerr << "\n" << title << " --help tells more\n";
  return EXIT_USAGE;
}

}  // namespace

int usage_error(const Subcommand& subcommand, std::string_view problem,
                std::optional<std::string_view> given) {
  return usage_error_of(command_title(subcommand), problem, given);
}

int usage_error(std::string_view problem, std::optional<std::string_view> given) {
  return usage_error_of("kiosk-circuit", problem, given);
}

std::optional<int> parse_command(const Subcommand& subcommand,
                                 std::span<const std::string_view> args, CommandArgs& parsed) {
  std::variant<ParsedOptions, OptionError> read = parse_options(subcommand.options, args);
  if (const auto* error = std::get_if<OptionError>(&read)) {
    return usage_error(subcommand, error->problem, error->given);
  }
  parsed = std::get<ParsedOptions>(std::move(read));
  if (parsed.help) {
    return write_tool_output(command_title(subcommand), "-", usage_text(subcommand))
               ? EXIT_SUCCEEDED
               : EXIT_FAILED;
  }
  if (parsed.positional.size() < subcommand.min_positional) {
    return usage_error(subcommand, "missing arguments");
  }
  if (parsed.positional.size() > subcommand.max_positional) {
    return usage_error(subcommand, "too many arguments",
                       parsed.positional[subcommand.max_positional]);
  }
  return std::nullopt;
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
