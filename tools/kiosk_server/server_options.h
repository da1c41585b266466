// kiosk-server's command line: one plain struct of settings, parsed from one
// option table that also writes the usage.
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
  SessionLimits limits;
  SourceLimits sources;            // its table is unused: the server counts
  std::vector<std::string> binds;  // addresses as given; none: both families
  std::optional<uint16_t> port;    // none: the sockets systemd hands over
  std::string user = "nobody";     // the sessions' user when run as root
  std::string kiosk;
  std::string dir;
  uint32_t pow_difficulty = 0;  // 0: no proof of work
  uint32_t pow_seconds = DEFAULT_POW_SECONDS;
  std::string health_secret;  // the file; "" for none
  std::string metrics;        // "ADDRESS:PORT"; "" for no metrics port
};

std::string server_usage();

// The settings, or the exit status once the help or a usage error is printed.
std::variant<ServerOptions, int> parse_server_options(int argc, char** argv,
                                                      bool sockets_handed_over);

}  // namespace kiosk
