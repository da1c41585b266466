// The option rows of a session's limits that every program serving sessions
// reads alike (--timeout, --memory, --idle), bound to its SessionLimits member.
#pragma once

#include <string>
#include <vector>

#include "cli/option_table.h"
#include "session_limits.h"

namespace kiosk {

// The rows, with the limits' defaults; `idle_help` says what the program
// counts as the player's silence, which differs by how it relays.
template <class Options>
std::vector<Option<Options>> session_limit_rows(SessionLimits Options::*limits,
                                                std::string idle_help) {
  static const SessionLimits defaults;
  return {
      {{limits, &SessionLimits::seconds},
       decimal_number("--timeout", "SECONDS", 1, MAX_SESSION_SECONDS, defaults.seconds,
                      "the whole session's wall-clock limit, also the kiosk's CPU limit")},
      {{limits, &SessionLimits::memory_mb},
       decimal_number("--memory", "MEGABYTES", 0, MAX_SESSION_MEMORY_MB, defaults.memory_mb,
                      "the kiosk's address-space limit, 0 for none")},
      {{limits, &SessionLimits::idle_seconds},
       decimal_number("--idle", "SECONDS", 1, MAX_SESSION_SECONDS, defaults.idle_seconds,
                      std::move(idle_help))},
  };
}

}  // namespace kiosk
