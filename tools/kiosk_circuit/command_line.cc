/*
 * Sorts a subcommand's words into positional arguments and options by the lists in its
 * CommandSpec, and turns option text into numbers. parse_command() returns an exit code when the
 * command should end there and nullopt when it should go on. The number parsers use nullopt the
 * other way, for text they reject, and print nothing, so the message is left to their caller.
 */
#include "kiosk_circuit/command_line.h"

#include <algorithm>
#include <charconv>
#include <iostream>

#include "lib/pickle_writer.h"

namespace kiosk {

std::string CommandArgs::option(std::string_view name, std::string_view fallback) const {
  auto it = options.find(name);
  return std::string(it == options.end() ? fallback : std::string_view(it->second));
}

std::string command_title(const CommandSpec& spec) {
  return "kiosk-circuit " + std::string(spec.name);
}

int usage_error(const CommandSpec& spec, std::string_view problem) {
  std::cerr << command_title(spec) << ": " << problem << "\n" << spec.usage;
  return EXIT_USAGE;
}

std::optional<int> parse_command(const CommandSpec& spec, std::span<const std::string_view> args,
                                 CommandArgs& parsed) {
  bool options_ended = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    // A negative number such as "-5" counts as an option here, unless "--" came before it.
    if (options_ended || arg == "-" || !arg.starts_with("-")) {
      parsed.positional.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << spec.usage;
      return EXIT_SUCCEEDED;
    } else if (std::find(spec.flags.begin(), spec.flags.end(), arg) != spec.flags.end()) {
      // A repeated flag is harmless, since emplace() keeps the first entry; a repeated option with
      // a value is refused below, because the two values could differ.
      parsed.options.emplace(std::string(arg), "");
    } else if (std::find(spec.value_options.begin(), spec.value_options.end(), arg) !=
               spec.value_options.end()) {
      if (i + 1 == args.size()) return usage_error(spec, std::string(arg) + " needs a value");
      // The next word is taken as the value whatever it looks like, so "-o --help" stores "--help"
      // and prints no usage.
      if (!parsed.options.emplace(std::string(arg), std::string(args[++i])).second) {
        return usage_error(spec, std::string(arg) + " given twice");
      }
    } else {
      return usage_error(spec, "unknown option " + std::string(arg));
    }
  }
  // The counts are checked after the loop, so --help works without the required arguments.
  if (parsed.positional.size() < spec.min_positional) {
    return usage_error(spec, "missing arguments");
  }
  if (parsed.positional.size() > spec.max_positional) {
    return usage_error(spec, "too many arguments");
  }
  return std::nullopt;
}

std::optional<int> parse_protocol(std::string_view text) {
  if (text.size() != 1 || text[0] < '0' + MIN_PICKLE_PROTOCOL ||
      text[0] > '0' + MAX_PICKLE_PROTOCOL) {
    return std::nullopt;
  }
  return text[0] - '0';
}


std::optional<uint64_t> parse_count(std::string_view text) {
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
  // The end test refuses trailing text such as "12k", and a number above 2^64 - 1 comes back as a
  // range error.
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() ||
      end != text.data() + text.size() || count == 0) {
    return std::nullopt;
  }
  return count;
}

std::optional<double> parse_seconds(std::string_view text) {
  constexpr double YEAR = 365.0 * 24 * 3600;
  double seconds = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds,
                                            std::chars_format::fixed);
  // The test for a leading digit keeps out "-1", "inf" and "nan", which from_chars() would accept.
  // In fixed format it stops at the "e" of "1e3", so the end test refuses that.
  if (text.empty() || text[0] < '0' || text[0] > '9' || error != std::errc() ||
      end != text.data() + text.size() || !(seconds <= YEAR)) {
    return std::nullopt;
  }
  return seconds;
}

}  // namespace kiosk
