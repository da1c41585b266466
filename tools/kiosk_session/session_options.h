// kiosk-session's command line: one plain struct, each option one row of a
// typed table bound to its member, from which the parsing, the help and the
// --check lines are made.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "session_limits.h"

namespace kiosk {

enum class Mode { Serve, Probe, Measure, Check };

struct SessionOptions {
  SessionLimits limits;  // its sandbox: not --no-sandbox
  bool no_sandbox = false;
  bool probe = false;
  bool measure = false;
  bool check = false;
  std::string kiosk;  // as given

  Mode mode() const;
};

// The help text, made from the table.
std::string session_usage();

// The options, or the exit status once the help or a usage error (one line
// and where to look) is printed.
std::variant<SessionOptions, int> parse_session_options(int argc, char** argv);

// What --check prints: each setting that the options give a session,
// defaults included, as "--NAME VALUE" lines.
std::string session_settings(const SessionOptions& options);

}  // namespace kiosk
