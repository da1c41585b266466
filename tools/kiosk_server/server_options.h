// kiosk-server's command line: one plain struct of settings, each option one
// row of a typed table bound to its member, which parses, checks and writes
// its usage; the session's limits and the counting's are made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiosk_session/session_limits.h"
#include "proof_of_work/challenge.h"
#include "kiosk_session/source_slots.h"

namespace kiosk {

struct ServerOptions {
  std::vector<std::string> binds;  // addresses as given; none: both families
  uint64_t timeout = 0;
  uint64_t memory = 0;
  uint64_t idle = 0;
  uint64_t per_source = 0;
  uint64_t prefix4 = 0;
  uint64_t prefix6 = 0;
  uint64_t max_sessions = 0;
  std::string user;  // the sessions' user when run as root
  bool no_sandbox = false;
  std::optional<uint16_t> port;  // none: the sockets systemd hands over
  std::string kiosk;
  std::string dir;
  uint64_t pow = 0;  // the proof of work's steps; 0: none
  uint64_t pow_seconds = DEFAULT_POW_SECONDS;
  std::optional<std::string> health_secret;  // the file
  std::optional<std::string> metrics;        // "ADDRESS:PORT" of the metrics port

  SessionLimits limits() const;
  SourceLimits sources() const;
};

std::string server_usage();

// The settings, or the exit status once the help or a usage error is printed.
std::variant<ServerOptions, int> parse_server_options(int argc, char** argv,
                                                      bool sockets_handed_over);

}  // namespace kiosk
