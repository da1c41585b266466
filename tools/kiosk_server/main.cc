// kiosk-server: serves a kiosk on TCP, one jailed kiosk per connection,
// from one process that accepts, counts and relays every session itself.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "kiosk_server/listeners.h"
#include "kiosk_server/server.h"
#include "kiosk_server/server_log.h"
#include "kiosk_server/server_options.h"
#include "kiosk_server/session_jail.h"
#include "kiosk_server/start_checks.h"
#include "eval/kiosk_image_file.h"
#include "kiosk_session/flag_reveal.h"
#include "cli/option_table.h"

namespace kiosk {
namespace {

int refuse(const std::string& problem) {
  log_line(problem);
  return 1;
}

int refuse(const ToolFailure& failure) {
  log_line(failure.message);
  return failure.status;
}

std::string absolute(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                         &std::free);
  return real ? std::string(real.get()) : std::string();
}

// The whole image's check of the kiosk (checksum, steps, output slot),
// once before listening; each kiosk checks its output slot at start.
std::string image_problem(const std::string& kiosk) {
  return verify_kiosk_image(kiosk).value_or("");
}

std::string addresses(const Listeners& listeners) {
  std::string text;
  for (const Listener& listener : listeners) {
    text += (text.empty() ? "" : ", ") + listener.address;
  }
  return text;
}

// The metrics port's listener for "ADDRESS:PORT" ("[V6]:PORT" for IPv6),
// listening; or what failed.
std::variant<Listener, std::string> metrics_listener(const std::string& where) {
  const size_t colon = where.rfind(':');
  std::optional<uint64_t> port;
  if (colon != std::string::npos) port = parse_whole(where.substr(colon + 1), 0, 65535);
  std::string host = colon == std::string::npos ? "" : where.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  if (!port || host.empty()) return "--metrics takes ADDRESS:PORT, not '" + where + "'";
  auto bound = bind_listeners({host}, static_cast<uint16_t>(*port));
  if (auto* failure = std::get_if<ToolFailure>(&bound)) {
    return "the metrics port: " + failure->message;
  }
  Listeners& listeners = std::get<Listeners>(bound);
  if (const std::string problem = start_listening(listeners, 16); !problem.empty()) {
    return "the metrics port: " + problem;
  }
  for (size_t k = 1; k < listeners.size(); ++k) ::close(listeners[k].fd);
  return std::move(listeners.front());
}

// The proof of work's settings, its health secret read; or what failed.
std::variant<PowSettings, std::string> pow_settings(const ServerOptions& options) {
  PowSettings pow;
  pow.difficulty = static_cast<uint32_t>(options.pow);
  pow.seconds = static_cast<uint32_t>(options.pow_seconds);
  // The waiting room takes what descriptors the sessions leave (the limit
  // raised to the hard one already).
  rlimit files{};
  ::getrlimit(RLIMIT_NOFILE, &files);
  pow.room = pow_room(files.rlim_cur, options.max_sessions);
  if (options.health_secret) {
    auto secret = HealthSecret::read(*options.health_secret);
    if (auto* failure = std::get_if<ToolFailure>(&secret)) return std::move(failure->message);
    pow.secret = std::move(std::get<HealthSecret>(secret));
  }
  return pow;
}

// What the start line adds for the proof of work and the metrics port.
std::string operator_settings(const ServerSetup& setup) {
  std::string text;
  if (setup.pow.difficulty > 0) {
    text += ", proof of work of " + std::to_string(setup.pow.difficulty) + " steps in " +
            std::to_string(setup.pow.seconds) + " s, room for " +
            std::to_string(setup.pow.room) + " waiting" +
            (setup.pow.secret ? ", health secret set" : "");
  }
  if (setup.metrics) text += ", metrics on " + setup.metrics->address;
  return text;
}

std::string settings(const ServerOptions& options) {
  const SessionLimits limits = options.limits;
  const SourceLimits sources = options.sources();
  return std::to_string(limits.seconds) + " s, idle " + std::to_string(limits.idle_seconds) +
         " s, " + std::to_string(limits.memory_mb) + " MB, " +
         std::to_string(sources.max_sessions) + " at once, " +
         std::to_string(sources.per_source) + " per source of /" +
         std::to_string(sources.prefix4) + " or /" + std::to_string(sources.prefix6);
}

int serve(const ServerOptions& options) {
  const auto user = session_user(options.user);
  if (const auto* failure = std::get_if<ToolFailure>(&user)) return refuse(*failure);
  const std::string kiosk = absolute(options.kiosk);
  if (kiosk.empty()) return refuse("cannot find " + options.kiosk + ": " + std::strerror(errno));
  const std::string dir = absolute(options.dir);
  if (dir.empty()) return refuse(options.dir + " is not a directory");
  const SessionUser& as = std::get<SessionUser>(user);
  if (const auto problem = start_problem(kiosk, dir, as)) return refuse(*problem);
  // Bound before anything slow, so that a port in use is refused at once.
  auto bound = options.port ? bind_listeners(options.binds, *options.port) : handed_listeners();
  if (const auto* failure = std::get_if<ToolFailure>(&bound)) return refuse(*failure);
  auto jail = SessionJail::make(kiosk, dir, options.limits, as, options.jail(as.gid));
  if (const auto* failure = std::get_if<ToolFailure>(&jail)) return refuse(*failure);
  if (const std::string problem = image_problem(kiosk); !problem.empty()) return refuse(problem);
  if (std::get<SessionJail>(jail).probe() != 0) return 1;
  auto pow = pow_settings(options);
  if (const auto* problem = std::get_if<std::string>(&pow)) return refuse(*problem);
  std::optional<Listener> metrics;
  if (options.metrics) {
    auto listener = metrics_listener(*options.metrics);
    if (const auto* problem = std::get_if<std::string>(&listener)) return refuse(*problem);
    metrics = std::move(std::get<Listener>(listener));
  }
  ServerSetup setup;
  setup.listeners = std::move(std::get<Listeners>(bound));
  setup.limits = options.limits;
  setup.sources = options.sources();
  setup.dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  setup.flag_capacity = flag_tail_capacity(setup.dir_fd);
  setup.pow = std::move(std::get<PowSettings>(pow));
  setup.metrics = std::move(metrics);
  // A backlog long enough that waiting handshakes are not dropped.
  const int backlog = static_cast<int>(std::min<uint64_t>(options.max_sessions * 4, 65535));
  if (const std::string problem = start_listening(setup.listeners, backlog); !problem.empty()) {
    return refuse(problem);
  }
  const std::string where = addresses(setup.listeners);
  log_line("PID " + std::to_string(::getpid()) + " serving " + kiosk + " in " + dir + " on " +
           where + " (" + settings(options) + operator_settings(setup) + "; " +
           std::get<SessionJail>(jail).isolation() +
           ")");
  if (!std::get<SessionJail>(jail).namespaces()) {
    log_line("warning: no namespaces: each kiosk shares this host's PID, IPC and network "
             "namespaces, held by Landlock and the system-call filter alone");
  }
  Server server(std::move(setup), std::get<SessionJail>(jail));
  return server.run();
}

}  // namespace
}  // namespace kiosk

int main(int argc, char** argv) {
  using namespace kiosk;
  make_log_append();
  // Each session holds about six descriptors: as many as the system allows.
  rlimit files{};
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
    files.rlim_cur = files.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &files);
  }
  const bool handed = sockets_handed_over();
  auto parsed = parse_server_options(argc, argv, handed);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  return serve(std::get<ServerOptions>(parsed));
}
