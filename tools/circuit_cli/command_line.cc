#include "circuit_cli/command_line.h"

#include <iostream>
#include <new>
#include <stdexcept>

#include "base/quote.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "pickle/pickle_writer.h"

namespace kiosk {

namespace {

std::vector<std::string> synopsis_words(const CommandPage& page,
                                        std::span<const OptionShape> options) {
  std::vector<std::string> words = {std::string(page.name)};
  if (!page.operands.empty()) words.emplace_back(page.operands);
  for (std::string& word : option_words(options)) words.push_back(std::move(word));
  return words;
}

// "TITLE: PROBLEM[; given "GIVEN"]" and the line that points to --help.
ToolFailure usage_failure_of(const std::string& title, std::string_view problem,
                             std::optional<std::string_view> given) {
  std::string text = title + ": " + std::string(problem);
  if (given) text += "; given " + quote_text(*given);
  return {text + "\n" + title + " --help tells more", EXIT_USAGE};
}

}  // namespace

std::string synopsis(const CommandPage& page, std::span<const OptionShape> options) {
  std::string text;
  for (const std::string& word : synopsis_words(page, options)) {
    text += (text.empty() ? "" : " ") + word;
  }
  return text;
}

std::string usage_text(const CommandPage& page, std::span<const OptionShape> options) {
  std::vector<std::string> words = synopsis_words(page, options);
  const std::string command = "kiosk-circuit " + words[0];
  words.erase(words.begin());
  return usage_lines(command, words) + "\n" + std::string(page.about) + options_help(options) +
         std::string(page.notes);
}

std::string command_title(std::string_view name) { return "kiosk-circuit " + std::string(name); }

ToolFailure usage_failure(const CommandPage& page, std::string_view problem,
                          std::optional<std::string_view> given) {
  return usage_failure_of(command_title(page), problem, given);
}

ToolFailure usage_failure(std::string_view problem, std::optional<std::string_view> given) {
  return usage_failure_of("kiosk-circuit", problem, given);
}

std::optional<CommandResult> command_opening(const CommandPage& page,
                                             std::span<const OptionShape> options,
                                             const OptionError* error, bool help,
                                             std::span<const std::string> positional) {
  if (error != nullptr) return usage_failure(page, error->problem, error->given);
  if (help) {
    const std::optional<ToolFailure> failure =
        write_tool_output(command_title(page), "-", usage_text(page, options));
    if (failure) return *failure;
    return EXIT_SUCCEEDED;
  }
  if (positional.size() < page.min_positional) return usage_failure(page, "missing arguments");
  if (positional.size() > page.max_positional) {
    return usage_failure(page, "too many arguments", positional[page.max_positional]);
  }
  return std::nullopt;
}

OptionShape protocol_option() {
  return {.name = "--protocol",
          .kind = ValueKind::Number,
          .value = "N",
          .min = MIN_PICKLE_PROTOCOL,
          .max = MAX_PICKLE_PROTOCOL,
          .default_value = std::to_string(DEFAULT_PICKLE_PROTOCOL),
          .help = "pickle protocol"};
}

OptionShape output_option(std::string_view value, std::string help) {
  return {.name = "-o", .kind = ValueKind::Text, .value = value, .help = std::move(help)};
}

int run_guarded(const Command& command, std::span<const std::string_view> args) {
  const std::string title = command_title(*command.page);
  try {
    return finish(command.run(args));
  } catch (const std::bad_alloc&) {
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  } catch (const std::length_error&) {
    // A container asked for more than it can hold.
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  } catch (const std::exception& error) {  // a broken contract, or a library's own fault
    std::cerr << "kiosk-circuit: " << error.what() << "\n";
  }
  return EXIT_FAILED;
}

}  // namespace kiosk
