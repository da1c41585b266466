#include "kiosk_server/server_options.h"

#include <cstdio>
#include <string_view>
#include <utility>

#include "base/flag_file.h"
#include "cli/option_table.h"
#include "kiosk_server/listeners.h"
#include "kiosk_session/limit_options.h"

namespace kiosk {
namespace {

constexpr std::string_view BIND = "--bind";
// The largest user ID a session's user may have (below the kernel's -1).
constexpr uint64_t MAX_UID = 4294967294;

Option<ServerOptions> number(uint64_t ServerOptions::*member, std::string_view name,
                             std::string_view value, uint64_t min, uint64_t max,
                             uint64_t default_value, std::string help) {
  return {member, decimal_number(name, value, min, max, default_value, std::move(help))};
}

// Every option but --bind, which may be given once per address.
const OptionTable<ServerOptions>& table() {
  static const SourceLimits sources;
  static const std::string refusal(REFUSAL.substr(0, REFUSAL.size() - 1));
  static const OptionTable<ServerOptions> rows = [] {
    std::vector<Option<ServerOptions>> all =
        session_limit_rows(&ServerOptions::limits,
                           "end the session once the player has completed no line for this long");
    all.insert(all.end(), {
      number(&ServerOptions::per_source, "--per-source", "N", 1, MAX_SESSIONS, sources.per_source,
             "sessions at once from one source; more are refused at once with the line '" +
                 refusal + "'"),
      number(&ServerOptions::prefix4, "--prefix4", "BITS", 1, 32, sources.prefix4,
             "the prefix that makes one IPv4 source"),
      number(&ServerOptions::prefix6, "--prefix6", "BITS", 1, 128, sources.prefix6,
             "the prefix that makes one IPv6 source"),
      number(&ServerOptions::max_sessions, "--max-sessions", "N", 1, MAX_SESSIONS,
             sources.max_sessions, "sessions at once; more connections wait to be accepted"),
      {&ServerOptions::user,
       {.name = "--user",
        .kind = ValueKind::Text,
        .value = "NAME",
        .default_value = "nobody",
        .help = "the user that sessions run as when the server runs as root"}},
      number(&ServerOptions::pow, "--pow", "STEPS", 0, MAX_POW_DIFFICULTY, 0,
             "ask each connection, before any kiosk starts, for a proof of work of this many "
             "steps (" +
                 std::to_string(DEFAULT_POW_DIFFICULTY) +
                 ": about 1 s of one core for deploy/kiosk-pow-solve), 0 for none"),
      number(&ServerOptions::pow_seconds, "--pow-seconds", "SECONDS", 1, MAX_POW_SECONDS,
             DEFAULT_POW_SECONDS, "the time a player has to answer the proof of work"),
      {&ServerOptions::health_secret,
       {.name = "--health-secret",
        .kind = ValueKind::Text,
        .value = "FILE",
        .help = "with --pow: the file whose first line the health check (kiosk-health) sends "
                "instead of a proof of work; keep it out of DIR"}},
      {&ServerOptions::metrics,
       {.name = "--metrics",
        .kind = ValueKind::Text,
        .value = "ADDRESS:PORT",
        .help = "serve the metrics (GET /metrics) and the readiness (GET /ready) over HTTP on "
                "this address, e.g. 127.0.0.1:9100 or [::1]:9100"}},
      number(&ServerOptions::first_uid, "--first-uid", "UID", 0, MAX_UID, 0,
             "with --uids: the first of the users a root server runs sessions as (above 0)"),
      number(&ServerOptions::uids, "--uids", "N", 0, MAX_SESSIONS, 0,
             "as root, run each session as a user of its own, one of N from --first-uid in "
             "--user's group (at least --max-sessions); 0: every session as --user"),
      {&ServerOptions::allow_landlock,
       {.name = "--allow-landlock",
        .help = "where namespaces cannot be made, jail each kiosk with Landlock and the "
                "filter alone instead of refusing to start"}},
      {&ServerOptions::no_sandbox,
       {.name = "--no-sandbox",
        .help = "make no namespaces: jail each kiosk with Landlock and the filter alone, "
                "where nothing else is possible"}},
#if defined(KIOSK_SANITIZED_BUILD)
      // Its tests' sanitized kiosks, in a sanitized build alone.
      {&ServerOptions::unconfined,
       {.name = "--unconfined",
        .help = "with --no-sandbox: no filter and no Landlock either, for a sanitized "
                "build's tests"}},
#endif
    });
    return OptionTable<ServerOptions>(std::move(all));
  }();
  return rows;
}

const OptionShape BIND_SHAPE = {
    .name = BIND,
    .kind = ValueKind::Text,
    .value = "ADDRESS",
    .help = "an IPv4 or IPv6 address to listen on, given once per address (default: every "
            "address of both families)"};

int usage_error(const std::string& problem) {
  std::fprintf(stderr, "kiosk-server: %s (see --help)\n", problem.c_str());
  return 2;
}

std::string problem_of(const OptionError& error) {
  if (!error.given) return error.problem;
  if (error.kind == OptionError::Kind::Unknown) return error.problem + " " + *error.given;
  return error.problem + ", not '" + *error.given + "'";
}

// --bind's values, taken out of the words the table reads.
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

std::optional<std::string> operands_problem(ServerOptions& options,
                                            const std::vector<std::string>& positional,
                                            bool sockets_handed_over) {
  const size_t wanted = sockets_handed_over ? 2 : 3;
  if (positional.size() != wanted) {
    return sockets_handed_over ? "give KIOSK and DIR (systemd hands over the sockets)"
                               : "give KIOSK, DIR and PORT";
  }
  options.kiosk = positional[0];
  options.dir = positional[1];
  if (!sockets_handed_over) {
    const auto port = parse_whole(positional[2], 0, 65535);
    if (!port) return "PORT must be from 0 to 65535, not '" + positional[2] + "'";
    options.port = static_cast<uint16_t>(*port);
  }
  if (sockets_handed_over && !options.binds.empty()) {
    return "--bind is systemd's to set when it hands over the sockets";
  }
  return std::nullopt;
}

}  // namespace

JailChoice ServerOptions::jail(gid_t gid) const {
  JailChoice choice;
  choice.allow_landlock = allow_landlock || no_sandbox;
  choice.no_namespaces = no_sandbox;
  choice.unconfined = unconfined && no_sandbox;
  choice.range = {.first_uid = static_cast<uid_t>(first_uid),
                  .count = static_cast<uint32_t>(uids),
                  .gid = gid};
  return choice;
}

SourceLimits ServerOptions::sources() const {
  return {.per_source = per_source,
          .prefix4 = prefix4,
          .prefix6 = prefix6,
          .max_sessions = max_sessions};
}

std::string server_usage() {
  std::vector<OptionShape> shapes = {BIND_SHAPE};
  shapes.insert(shapes.end(), table().shapes().begin(), table().shapes().end());
  return "usage: kiosk-server [OPTION]... [--] KIOSK DIR PORT\n"
         "       kiosk-server [OPTION]... [--] KIOSK DIR     (systemd's sockets)\n"
         "\n"
         "Serves KIOSK on PORT (0: a free port, said in the start line), one jailed\n"
         "kiosk per connection in DIR, which holds " +
         std::string(FLAG_FILE) +
         ". Counts sessions by source,\n"
         "relays every byte between player and kiosk, and logs on stderr: one line per\n"
         "session, the kiosk's stderr quoted, floods of refusals and of sessions closed\n"
         "before a line summed once a second. SIGTERM or SIGINT stops accepting and\n"
         "exits 0 once every session has ended by its own deadline; SIGHUP logs the\n"
         "sessions in flight and changes nothing.\n" +
         options_help(shapes);
}

std::variant<ServerOptions, int> parse_server_options(int argc, char** argv,
                                                      bool sockets_handed_over) {
  std::vector<std::string> binds;
  const std::vector<std::string_view> args = take_binds(argc, argv, binds);
  // A later value of an option replaces an earlier one.
  auto read = table().parse(args, true);
  if (const auto* error = std::get_if<OptionError>(&read)) {
    // --bind as the last word, without its address.
    if (error->given == BIND) return usage_error("--bind needs a value");
    return usage_error(problem_of(*error));
  }
  ParsedCommand<ServerOptions>& parsed = std::get<ParsedCommand<ServerOptions>>(read);
  if (parsed.help) {
    const std::string usage = server_usage();
    std::fwrite(usage.data(), 1, usage.size(), stdout);
    return 0;
  }
  ServerOptions& options = parsed.options;
  options.binds = std::move(binds);
  options.limits.sandbox = !options.no_sandbox;
  if (options.per_source > options.max_sessions) {
    return usage_error("--per-source (" + std::to_string(options.per_source) +
                       ") is above --max-sessions (" + std::to_string(options.max_sessions) + ")");
  }
  if (options.health_secret && options.pow == 0) {
    return usage_error("--health-secret is the health check's pass past --pow: give --pow too");
  }
  if (options.uids > 0 && options.uids < options.max_sessions) {
    return usage_error("--uids (" + std::to_string(options.uids) + ") is below --max-sessions (" +
                       std::to_string(options.max_sessions) + "): every session needs its own");
  }
  const bool range_fits = options.first_uid > 0 && options.first_uid + options.uids - 1 <= MAX_UID;
  if (options.uids > 0 && !range_fits) {
    return usage_error("--uids needs --first-uid, and the range must end by " +
                       std::to_string(MAX_UID));
  }
  for (const std::string& bind : options.binds) {
    if (!is_bind_address(bind)) {
      return usage_error("--bind takes an IPv4 or IPv6 address such as 127.0.0.1 or ::1, not '" +
                         bind + "'");
    }
  }
  if (auto problem = operands_problem(options, parsed.positional, sockets_handed_over)) {
    return usage_error(*problem);
  }
  return options;
}

}  // namespace kiosk
