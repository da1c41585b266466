/*
 * Turns the command line into one SessionOptions, or into the status to exit with: 0 after
 * printing help, 2 after an error. A single table gives the names, ranges, defaults and help
 * texts; the command line is read against it, and the values are then copied out by name. What the
 * table cannot express, a rule between two options and the need for exactly one KIOSK, is checked
 * afterwards.
 */
#include "session_options.h"

#include <cstdio>
#include <span>
#include <utility>
#include <string_view>
#include <vector>

#include "base/flag_file.h"
#include "cli/option_table.h"

namespace kiosk {
namespace {

// Describes an option that takes a whole number. The default is stored as text, so a 60 from the
// limits becomes "60".
OptionSpec decimal(std::string_view name, std::string_view value, uint64_t min, uint64_t max,
                   uint64_t fallback, std::string help) {
  return {.name = name,
          .kind = OptionKind::Decimal,
          .value = value,
          .min = min,
          .max = max,
          .fallback = std::to_string(fallback),
          .help = std::move(help)};
}

// Every option, with its range and the default of the limits it sets.
std::vector<OptionSpec> option_table() {
  // Default-constructed structs supply the defaults, so changing one in SessionLimits or
  // SourceLimits changes the option and its help too.
  const SessionLimits limits;
  const SourceLimits sources;
  // The last byte is left off so that the closing quote follows the words directly in the help
  // text.
  const std::string refusal(REFUSAL.substr(0, REFUSAL.size() - 1));
  return {
      decimal("--timeout", "SECONDS", 1, MAX_SESSION_SECONDS, limits.seconds,
              "the whole session's wall-clock limit, also the kiosk's CPU limit"),
      decimal("--memory", "MEGABYTES", 0, MAX_SESSION_MEMORY_MB, limits.memory_mb,
              "the kiosk's address-space limit, 0 for none"),
      decimal("--idle", "SECONDS", 1, MAX_SESSION_SECONDS, limits.idle_seconds,
              "end the session once the player has sent nothing for this long"),
      decimal("--per-source", "N", 1, MAX_SESSIONS, sources.per_source,
              "sessions at once from one source (with --slots); more are refused at once with "
              "the line '" +
                  refusal + "'"),
      decimal("--prefix4", "BITS", 1, 32, sources.prefix4, "the prefix that makes one IPv4 source"),
      decimal("--prefix6", "BITS", 1, 128, sources.prefix6,
              "the prefix that makes one IPv6 source"),
      decimal("--max-sessions", "N", 1, MAX_SESSIONS, sources.max_sessions,
              "sessions at once on this server, the size of the --slots table"),
      {.name = "--slots",
       .kind = OptionKind::Text,
       .value = "FILE",
       .help = "the table of sessions at once, shared by a server's sessions, that holds each "
               "source to --per-source (default: no such limit)"},
      {.name = "--no-sandbox",
       .help = "run the kiosk without namespaces of its own, where a service manager or "
               "container already gives it its sandbox"},
      {.name = "--probe",
       .help = "instead, run KIOSK once with one PIN in an empty directory as a session runs: "
               "status 0 when it answers, else 1 and why"},
      {.name = "--measure", .help = "instead, print the smallest --memory under which it answers"},
      {.name = "--check",
       .help = "instead, only check these options and print the settings they give, one "
               "'--NAME VALUE' a line, defaults included: status 0, or 2 and why"},
  };
}

// Built on the first call and kept, so reading the options and printing the help use the same
// table.
const std::vector<OptionSpec>& options() {
  static const std::vector<OptionSpec> table = option_table();
  return table;
}

// Returns the status so that a caller can print and leave in one statement; 2 keeps a wrong
// command line apart from the 1 that main gives when the kiosk cannot be found.
int usage_error(const std::string& problem) {
  std::fprintf(stderr, "kiosk-session: %s (see --help)\n", problem.c_str());
  return 2;
}

// Adds what the user typed, when there is something to add. For a problem P and the text x, an
// unknown option reads "P x" and any other error "P, not 'x'".
std::string problem_of(const OptionError& error) {
  if (!error.given) return error.problem;
  if (error.kind == OptionError::Kind::Unknown) return error.problem + " " + *error.given;
  return error.problem + ", not '" + *error.given + "'";
}

// The order settles which one wins when several are given: --check before --measure before
// --probe, so "--probe --check" runs no kiosk.
Mode mode_of(const ParsedOptions& parsed) {
  if (parsed.has("--check")) return Mode::Check;
  if (parsed.has("--measure")) return Mode::Measure;
  if (parsed.has("--probe")) return Mode::Probe;
  return Mode::Serve;
}

}  // namespace

std::string session_usage() {
  return "usage: kiosk-session [OPTION]... [--] KIOSK\n"
         "\n"
         "Runs KIOSK in the current directory (which holds " +
         std::string(FLAG_FILE) +
         ") for the player on descriptors\n"
         "0 and 1, in namespaces of its own, passes every byte of its output on, and logs one\n"
         "line per session on stderr.\n" +
         options_help(options());
}

std::variant<SessionOptions, int> parse_session_options(int argc, char** argv) {
  // Skips the program's name, so argc must be at least 1. The views point into argv, which lasts
  // as long as the process.
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // A later value of an option replaces an earlier one.
  std::variant<ParsedOptions, OptionError> read = parse_options(options(), args, true);
  if (const auto* error = std::get_if<OptionError>(&read)) return usage_error(problem_of(*error));
  const ParsedOptions& parsed = std::get<ParsedOptions>(read);
  // Comes before the checks below, so --help works without a KIOSK.
  if (parsed.help) {
    const std::string usage = session_usage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  SessionOptions options;
  options.mode = mode_of(parsed);
  // The names from here on have to match those in option_table letter for letter; the compiler
  // cannot notice a difference.
  options.limits.seconds = parsed.number("--timeout");
  options.limits.memory_mb = parsed.number("--memory");
  options.limits.idle_seconds = parsed.number("--idle");
  options.limits.sandbox = !parsed.has("--no-sandbox");
  options.sources.per_source = parsed.number("--per-source");
  options.sources.prefix4 = parsed.number("--prefix4");
  options.sources.prefix6 = parsed.number("--prefix6");
  options.sources.max_sessions = parsed.number("--max-sessions");
  options.sources.table = parsed.text("--slots");
  // With a larger share than the whole table, one source could fill the server without ever
  // meeting its own limit. Equal values pass; 8 against 4 is refused. This runs in every mode, so
  // --check reports it too.
  if (options.sources.per_source > options.sources.max_sessions) {
    return usage_error("--per-source (" + std::to_string(options.sources.per_source) +
                       ") is above --max-sessions (" +
                       std::to_string(options.sources.max_sessions) + ")");
  }
  // Settings can be checked without a KIOSK; options.kiosk is then left unset, and main returns
  // before it would use it.
  if (options.mode == Mode::Check) return options;
  if (parsed.positional.size() != 1) return usage_error("give one KIOSK");
  options.kiosk = parsed.positional[0];
  return options;
}

// Lists the numeric settings in a fixed order, whether given or defaulted. With no options the
// text starts with "--timeout 60", "--memory 64" and "--idle 30".
std::string session_settings(const SessionOptions& options) {
  const std::pair<std::string_view, uint64_t> settings[] = {
      {"--timeout", options.limits.seconds},
      {"--memory", options.limits.memory_mb},
      {"--idle", options.limits.idle_seconds},
      {"--per-source", options.sources.per_source},
      {"--prefix4", options.sources.prefix4},
      {"--prefix6", options.sources.prefix6},
      {"--max-sessions", options.sources.max_sessions},
  };
  std::string text;
  for (const auto& [name, value] : settings) {
    // Name, space, value: the form in which the option can be given again on a command line.
    text += std::string(name) + " " + std::to_string(value) + "\n";
  }
  return text;
}

}  // namespace kiosk
