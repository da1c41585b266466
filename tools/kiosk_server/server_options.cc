#include "kiosk_server/server_options.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "base/flag_file.h"
#include "cli/option_table.h"
#include "kiosk_server/listeners.h"

namespace kiosk {
namespace {

constexpr std::string_view BIND = "--bind";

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

std::vector<OptionSpec> option_table() {
  const SessionLimits limits;
  const SourceLimits sources;
  const std::string refusal(REFUSAL.substr(0, REFUSAL.size() - 1));
  return {
      {.name = BIND,
       .kind = OptionKind::Text,
       .value = "ADDRESS",
       .help = "an IPv4 or IPv6 address to listen on, given once per address (default: every "
               "address of both families)"},
      decimal("--timeout", "SECONDS", 1, MAX_SESSION_SECONDS, limits.seconds,
              "the whole session's wall-clock limit, also the kiosk's CPU limit"),
      decimal("--memory", "MEGABYTES", 0, MAX_SESSION_MEMORY_MB, limits.memory_mb,
              "the kiosk's address-space limit, 0 for none"),
      decimal("--idle", "SECONDS", 1, MAX_SESSION_SECONDS, limits.idle_seconds,
              "end the session once the player has completed no line for this long"),
      decimal("--per-source", "N", 1, MAX_SESSIONS, sources.per_source,
              "sessions at once from one source; more are refused at once with the line '" +
                  refusal + "'"),
      decimal("--prefix4", "BITS", 1, 32, sources.prefix4, "the prefix that makes one IPv4 source"),
      decimal("--prefix6", "BITS", 1, 128, sources.prefix6,
              "the prefix that makes one IPv6 source"),
      decimal("--max-sessions", "N", 1, MAX_SESSIONS, sources.max_sessions,
              "sessions at once; more connections wait to be accepted"),
      {.name = "--user",
       .kind = OptionKind::Text,
       .value = "NAME",
       .fallback = "nobody",
       .help = "the user that sessions run as when the server runs as root"},
      decimal("--pow", "STEPS", 0, MAX_POW_DIFFICULTY, 0,
              "ask each connection, before any kiosk starts, for a proof of work of this many "
              "steps (" + std::to_string(DEFAULT_POW_DIFFICULTY) +
                  ": about 1 s of one core for deploy/kiosk-pow-solve), 0 for none"),
      decimal("--pow-seconds", "SECONDS", 1, MAX_POW_SECONDS, DEFAULT_POW_SECONDS,
              "the time a player has to answer the proof of work"),
      {.name = "--health-secret",
       .kind = OptionKind::Text,
       .value = "FILE",
       .help = "with --pow: the file whose first line the health check (kiosk-health) sends "
               "instead of a proof of work; keep it out of DIR"},
      {.name = "--metrics",
       .kind = OptionKind::Text,
       .value = "ADDRESS:PORT",
       .help = "serve the metrics (GET /metrics) and the readiness (GET /ready) over HTTP on "
               "this address, e.g. 127.0.0.1:9100 or [::1]:9100"},
      {.name = "--no-sandbox",
       .help = "run each kiosk without namespaces of its own, where nothing else is possible"},
  };
}

const std::vector<OptionSpec>& options() {
  static const std::vector<OptionSpec> table = option_table();
  return table;
}

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "kiosk-server: %s (see --help)\n", problem.c_str());
  return 2;
}

std::string problem_of(const OptionError& error) {
  if (!error.given) return error.problem;
  if (error.kind == OptionError::Kind::Unknown) return error.problem + " " + *error.given;
  return error.problem + ", not '" + *error.given + "'";
}

// --bind may be given once per address; the table reads every other option.
std::vector<std::string_view> take_binds(int argc, char** argv, std::vector<std::string>& binds) {
  std::vector<std::string_view> rest;
  bool options_over = false;
  for (int k = 1; k < argc; ++k) {
    const std::string_view word = argv[k];
    if (word == "--") options_over = true;
    if (!options_over && word == BIND && k + 1 < argc) {
      binds.emplace_back(argv[++k]);
      continue;
    }
    rest.push_back(word);
  }
  return rest;
}

}  // namespace

std::string server_usage() {
  return "usage: kiosk-server [OPTION]... [--] KIOSK DIR PORT\n"
         "       kiosk-server [OPTION]... [--] KIOSK DIR   (sockets handed over by systemd)\n"
         "\n"
         "Serves KIOSK on PORT (0: a free port, said in the start line), one jailed kiosk\n"
         "per connection in DIR, which holds " +
         std::string(FLAG_FILE) +
         ". Counts sessions by source, relays every byte\n"
         "between player and kiosk, and logs on stderr: one line per session, the kiosk's\n"
         "stderr quoted, refusals summed once a second. SIGTERM or SIGINT stops accepting\n"
         "and exits 0 once every session has ended by its own deadline; SIGHUP logs the\n"
         "sessions in flight and changes nothing.\n" +
         options_help(options());
}

std::variant<ServerOptions, int> parse_server_options(int argc, char** argv,
                                                      bool sockets_handed_over) {
  ServerOptions options;
  const std::vector<std::string_view> args = take_binds(argc, argv, options.binds);
  // A later value of an option replaces an earlier one.
  std::variant<ParsedOptions, OptionError> read = parse_options(kiosk::options(), args, true);
  if (const auto* error = std::get_if<OptionError>(&read)) return usage_error(problem_of(*error));
  const ParsedOptions& parsed = std::get<ParsedOptions>(read);
  if (parsed.help) {
    const std::string usage = server_usage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  options.limits.seconds = parsed.number("--timeout");
  options.limits.memory_mb = parsed.number("--memory");
  options.limits.idle_seconds = parsed.number("--idle");
  options.limits.sandbox = !parsed.has("--no-sandbox");
  options.sources.per_source = parsed.number("--per-source");
  options.sources.prefix4 = parsed.number("--prefix4");
  options.sources.prefix6 = parsed.number("--prefix6");
  options.sources.max_sessions = parsed.number("--max-sessions");
  options.user = parsed.text("--user");
  options.pow_difficulty = static_cast<uint32_t>(parsed.number("--pow"));
  options.pow_seconds = static_cast<uint32_t>(parsed.number("--pow-seconds"));
  if (parsed.has("--health-secret")) options.health_secret = parsed.text("--health-secret");
  if (parsed.has("--metrics")) options.metrics = parsed.text("--metrics");
  if (!options.health_secret.empty() && options.pow_difficulty == 0) {
    return usage_error("--health-secret is the health check's pass past --pow: give --pow too");
  }
  if (options.sources.per_source > options.sources.max_sessions) {
    return usage_error("--per-source (" + std::to_string(options.sources.per_source) +
                       ") is above --max-sessions (" +
                       std::to_string(options.sources.max_sessions) + ")");
  }
  const size_t wanted = sockets_handed_over ? 2 : 3;
  if (parsed.positional.size() != wanted) {
    return usage_error(sockets_handed_over ? "give KIOSK and DIR (systemd hands over the sockets)"
                                           : "give KIOSK, DIR and PORT");
  }
  options.kiosk = parsed.positional[0];
  options.dir = parsed.positional[1];
  if (!sockets_handed_over) {
    const auto port = parse_whole(parsed.positional[2], 0, 65535);
    if (!port) return usage_error("PORT must be from 0 to 65535, not '" + parsed.positional[2] + "'");
    options.port = static_cast<uint16_t>(*port);
  }
  for (const std::string& bind : options.binds) {
    if (!is_bind_address(bind)) {
      return usage_error("--bind takes an IPv4 or IPv6 address such as 127.0.0.1 or ::1, not '" +
                         bind + "'");
    }
  }
  if (sockets_handed_over && !options.binds.empty()) {
    return usage_error("--bind is systemd's to set when it hands over the sockets");
  }
  return options;
}

}  // namespace kiosk
