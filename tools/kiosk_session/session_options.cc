#include "session_options.h"

#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "base/flag_file.h"
#include "cli/option_table.h"
#include "limit_options.h"

namespace kiosk {
namespace {

Option<SessionOptions> flag(bool SessionOptions::*member, std::string_view name,
                            std::string help) {
  return {member, {.name = name, .help = std::move(help)}};
}

// Every option, with its range and the default of the limits it sets.
const OptionTable<SessionOptions>& table() {
  static const OptionTable<SessionOptions> rows = [] {
    std::vector<Option<SessionOptions>> all = session_limit_rows(
        &SessionOptions::limits, "end the session once the player has sent nothing for this long");
    all.insert(all.end(), {
      flag(&SessionOptions::no_sandbox, "--no-sandbox",
           "run the kiosk without namespaces of its own, where a service manager or "
           "container already gives it its sandbox"),
      flag(&SessionOptions::probe, "--probe",
           "instead, run KIOSK once with one PIN in an empty directory as a session runs: "
           "status 0 when it answers, else 1 and why"),
      flag(&SessionOptions::measure, "--measure",
           "instead, print the smallest --memory under which it answers"),
      flag(&SessionOptions::check, "--check",
           "instead, only check these options and print the settings they give, one "
           "'--NAME VALUE' a line, defaults included: status 0, or 2 and why"),
    });
    return OptionTable<SessionOptions>(std::move(all));
  }();
  return rows;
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

}  // namespace

Mode SessionOptions::mode() const {
  if (check) return Mode::Check;
  if (measure) return Mode::Measure;
  if (probe) return Mode::Probe;
  return Mode::Serve;
}

std::string session_usage() {
  return "usage: kiosk-session [OPTION]... [--] KIOSK\n"
         "\n"
         "Runs KIOSK in the current directory (which holds " +
         std::string(FLAG_FILE) +
         ") for the player on descriptors\n"
         "0 and 1, in namespaces of its own, passes every byte of its output on, and logs one\n"
         "line per session on stderr: the one session it is handed, as an inetd-style runner.\n"
         "Counting sessions by source is kiosk-server's job.\n" +
         options_help(table().shapes());
}

std::variant<SessionOptions, int> parse_session_options(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  // A later value of an option replaces an earlier one.
  auto read = table().parse(args, true);
  if (const auto* error = std::get_if<OptionError>(&read)) return usage_error(problem_of(*error));
  ParsedCommand<SessionOptions>& parsed = std::get<ParsedCommand<SessionOptions>>(read);
  if (parsed.help) {
    const std::string usage = session_usage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  SessionOptions& options = parsed.options;
  options.limits.sandbox = !options.no_sandbox;
  if (options.mode() == Mode::Check) return options;
  if (parsed.positional.size() != 1) return usage_error("give one KIOSK");
  options.kiosk = parsed.positional[0];
  return options;
}

std::string session_settings(const SessionOptions& options) { return table().settings(options); }

}  // namespace kiosk
