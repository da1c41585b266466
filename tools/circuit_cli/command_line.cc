#include "circuit_cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>
#include <new>
#include <stdexcept>

#include "cli/memory_use.h"
#include "cli/output_file.h"
#include "pickle/pickle_writer.h"

namespace kiosk {

std::string CommandArgs::option(std::string_view name, std::string_view fallback) const {
  auto it = options.find(name);
  return std::string(it == options.end() ? fallback : std::string_view(it->second));
}

std::string command_title(std::string_view name) { return "kiosk-circuit " + std::string(name); }

int usage_error(const Subcommand& subcommand, std::string_view problem) {
  std::cerr << command_title(subcommand) << ": " << problem << "\n" << subcommand.usage;
  return EXIT_USAGE;
}

std::optional<int> parse_command(const Subcommand& subcommand,
                                 std::span<const std::string_view> args, CommandArgs& parsed) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      return write_tool_output(command_title(subcommand), "-", subcommand.usage) ? EXIT_SUCCEEDED
                                                                                 : EXIT_FAILED;
    } else if (std::find(subcommand.flag_options.begin(), subcommand.flag_options.end(), arg) !=
               subcommand.flag_options.end()) {
      if (!parsed.options.emplace(std::string(arg), std::string()).second) {
        return usage_error(subcommand, std::string(arg) + " given twice");
      }
    } else if (std::find(subcommand.value_options.begin(), subcommand.value_options.end(), arg) !=
               subcommand.value_options.end()) {
      if (i + 1 == args.size()) return usage_error(subcommand, std::string(arg) + " needs a value");
      if (!parsed.options.emplace(std::string(arg), std::string(args[++i])).second) {
        return usage_error(subcommand, std::string(arg) + " given twice");
      }
    } else {
      return usage_error(subcommand, "unknown option " + std::string(arg));
    }
  }
  if (parsed.positional.size() < subcommand.min_positional) {
    return usage_error(subcommand, "missing arguments");
  }
  if (parsed.positional.size() > subcommand.max_positional) {
    return usage_error(subcommand, "too many arguments");
  }
  return std::nullopt;
}

std::optional<int> protocol_option(const Subcommand& subcommand, const CommandArgs& parsed) {
  const std::string text = parsed.option("--protocol", std::to_string(DEFAULT_PICKLE_PROTOCOL));
  if (text.size() != 1 || text[0] < '0' + MIN_PICKLE_PROTOCOL ||
      text[0] > '0' + MAX_PICKLE_PROTOCOL) {
    usage_error(subcommand, "--protocol takes 0 to 4");
    return std::nullopt;
  }
  return text[0] - '0';
}

std::optional<uint64_t> parse_count(std::string_view text) {
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() ||
      end != text.data() + text.size() || count == 0) {
    return std::nullopt;
  }
  return count;
}

std::optional<double> parse_seconds(std::string_view text) {
  constexpr double YEAR = 365.0 * 24 * 3600;
  double seconds = 0;
  const auto [end, error] =
      std::from_chars(text.data(), text.data() + text.size(), seconds, std::chars_format::fixed);
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() ||
      end != text.data() + text.size() || !(seconds <= YEAR)) {
    return std::nullopt;
  }
  return seconds;
}

int run_guarded(std::string_view name, int (*run)(std::span<const std::string_view>),
                std::span<const std::string_view> args) {
  const std::string title = command_title(name);
  try {
    return run(args);
  } catch (const TooLarge& refusal) {
    std::cerr << title << ": " << refusal.what() << "\n";
  } catch (const std::bad_alloc&) {
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  } catch (const std::length_error&) {
    std::cerr << title << ": " << out_of_memory_words() << "\n";
  }
  return EXIT_FAILED;
}

}  // namespace kiosk
