// kiosk-server's command line: one plain struct of settings, each option one
// row of a typed table bound to its member, which parses, checks and writes
// its usage; the session's limits and the counting's are made from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kiosk_server/session_jail.h"
#include "kiosk_server/source_limits.h"
#include "kiosk_session/session_limits.h"
#include "proof_of_work/challenge.h"

namespace kiosk {

struct ServerOptions {
  std::vector<std::string> binds;  // addresses as given; none: both families
  SessionLimits limits;  // its sandbox: not --no-sandbox
  uint64_t per_source = 0;
  uint64_t prefix4 = 0;
  uint64_t prefix6 = 0;
  uint64_t max_sessions = 0;
  std::string user;  // the sessions' user when run as root
  uint64_t first_uid = 0;  // as root, a user per session from here
  uint64_t uids = 0;       // how many; 0: every session as `user`
  bool allow_landlock = false;
  bool no_sandbox = false;
  bool unconfined = false;  // a sanitized build's tests only
  std::optional<uint16_t> port;  // none: the sockets systemd hands over
  std::string kiosk;
  std::string dir;
  uint64_t pow = 0;  // the proof of work's steps; 0: none
  uint64_t pow_seconds = DEFAULT_POW_SECONDS;
  std::optional<std::string> health_secret;  // the file
  std::optional<std::string> metrics;        // "ADDRESS:PORT" of the metrics port

  SourceLimits sources() const;
  JailChoice jail(gid_t gid) const;  // `gid`: the group of a user per session
};

std::string server_usage();

// The settings, or the exit status once the help or a usage error is printed.
std::variant<ServerOptions, int> parse_server_options(int argc, char** argv,
                                                      bool sockets_handed_over);

}  // namespace kiosk
