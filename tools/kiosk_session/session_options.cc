#include "session_options.h"

#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

namespace kiosk {
namespace {

// A number option: its field, range and the help's words.
struct NumberOption {
  std::string_view name;
  std::string_view value;
  uint64_t min;
  uint64_t max;
  uint64_t SessionLimits::*limits_field;  // one of the two is set
  uint64_t SourceLimits::*sources_field;
  std::string_view help;
};

constexpr NumberOption NUMBERS[] = {
    {"--timeout", "SECONDS", 1, MAX_SESSION_SECONDS, &SessionLimits::seconds, nullptr,
     "the whole session's wall-clock limit, also the kiosk's CPU limit"},
    {"--memory", "MEGABYTES", 0, MAX_SESSION_MEMORY_MB, &SessionLimits::memory_mb, nullptr,
     "the kiosk's address-space limit, 0 for none"},
    {"--idle", "SECONDS", 1, MAX_SESSION_SECONDS, &SessionLimits::idle_seconds, nullptr,
     "end the session once the player has sent nothing for this long"},
    {"--per-source", "N", 1, MAX_SESSIONS, nullptr, &SourceLimits::per_source,
     "sessions at once from one source (with --slots)"},
    {"--prefix4", "BITS", 1, 32, nullptr, &SourceLimits::prefix4,
     "the prefix that makes one IPv4 source"},
    {"--prefix6", "BITS", 1, 128, nullptr, &SourceLimits::prefix6,
     "the prefix that makes one IPv6 source"},
    {"--max-sessions", "N", 1, MAX_SESSIONS, nullptr, &SourceLimits::max_sessions,
     "sessions at once on this server, the size of the --slots table"},
};

struct FlagOption {
  std::string_view name;
  void (*set)(SessionOptions&);
  std::string_view help;
};

constexpr FlagOption FLAGS[] = {
    {"--no-sandbox", [](SessionOptions& o) { o.limits.sandbox = false; },
     "run the kiosk without namespaces of its own, where a service\n"
     "      manager or container already gives it its sandbox"},
    {"--probe", [](SessionOptions& o) { o.mode = Mode::Probe; },
     "instead, run KIOSK once with one PIN in an empty directory as a session\n"
     "      runs: status 0 when it answers, else 1 and why"},
    {"--measure", [](SessionOptions& o) { o.mode = Mode::Measure; },
     "instead, print the smallest --memory under which it answers"},
    {"--check", [](SessionOptions& o) { o.mode = Mode::Check; },
     "instead, only check these options: status 0, or 2 and why"},
};

uint64_t& field(SessionOptions& options, const NumberOption& option) {
  if (option.limits_field != nullptr) return options.limits.*option.limits_field;
  return options.sources.*option.sources_field;
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "kiosk-session: %s (see --help)\n", problem.c_str());
  return 2;
}

}  // namespace

std::string session_usage() {
  const SessionOptions defaults;
  std::string text =
      "usage: kiosk-session [OPTION]... [--] KIOSK\n"
      "\n"
      "Runs KIOSK in the current directory (which holds flag.txt) for the player on descriptors\n"
      "0 and 1, in namespaces of its own, passes every byte of its output on, and logs one\n"
      "line per session on stderr.\n";
  for (const NumberOption& option : NUMBERS) {
    SessionOptions copy = defaults;
    text += "  " + std::string(option.name) + " " + std::string(option.value) + "\n      " +
            std::string(option.help) + " (" + std::to_string(option.min) + "-" +
            std::to_string(option.max) + ", default " + std::to_string(field(copy, option)) + ")\n";
    if (option.sources_field == &SourceLimits::per_source) {
      text += "      more are refused at once with the line\n      '" +
              std::string(REFUSAL.substr(0, REFUSAL.size() - 1)) + "'\n";
    }
  }
  text +=
      "  --slots FILE\n      the table of sessions at once, shared by a server's sessions,"
      " that holds\n      each source to --per-source (default: no such limit)\n";
  for (const FlagOption& option : FLAGS) {
    text += "  " + std::string(option.name) + "\n      " + std::string(option.help) + "\n";
  }
  return text;
}

std::variant<SessionOptions, int> parse_session_options(int argc, char** argv) {
  SessionOptions options;
  std::vector<std::string> positional;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      const std::string usage = session_usage();
      std::fwrite(usage.data(), 1, usage.size(), stdout);
      return 0;
    }
    const FlagOption* flag = nullptr;
    for (const FlagOption& option : FLAGS) {
      if (arg == option.name) flag = &option;
    }
    if (flag != nullptr) {
      flag->set(options);
      continue;
    }
    const NumberOption* number = nullptr;
    for (const NumberOption& option : NUMBERS) {
      if (arg == option.name) number = &option;
    }
    if (number == nullptr && arg != "--slots") return usage_error("unknown option " + arg);
    if (i + 1 == argc) return usage_error(arg + " needs a value");
    const std::string value = argv[++i];
    if (number == nullptr) {
      options.sources.table = value;
      continue;
    }
    const auto parsed = parse_decimal(value, number->min, number->max);
    if (!parsed) {
      return usage_error(arg + " takes a whole decimal number from " + std::to_string(number->min) +
                         " to " + std::to_string(number->max) + ", not '" + value + "'");
    }
    field(options, *number) = *parsed;
  }
  if (options.sources.per_source > options.sources.max_sessions) {
    return usage_error("--per-source (" + std::to_string(options.sources.per_source) +
                       ") is above --max-sessions (" +
                       std::to_string(options.sources.max_sessions) + ")");
  }
  if (options.mode == Mode::Check) return options;
  if (positional.size() != 1) return usage_error("give one KIOSK");
  options.kiosk = positional[0];
  return options;
}

}  // namespace kiosk
