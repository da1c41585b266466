// kiosk-session's command line: every option, its range and default in one
// table, from which both the parsing and the help are made.
#pragma once

#include <string>
#include <variant>

#include "session_limits.h"
#include "source_slots.h"

namespace kiosk {

enum class Mode { Serve, Probe, Measure, Check };

struct SessionOptions {
  Mode mode = Mode::Serve;
  SessionLimits limits;
  SourceLimits sources;
  std::string kiosk;  // as given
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
