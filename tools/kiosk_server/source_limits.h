// How kiosk-server counts sessions by source: a connection's address, cut to
// its prefix (a /24 or a /64 by default), may hold at most `per_source`
// sessions at once, and the server at most `max_sessions`.
#pragma once

#include <cstdint>
#include <string_view>

namespace kiosk {

inline constexpr uint64_t MAX_SESSIONS = 10000;

// What a refused player reads.
inline constexpr std::string_view REFUSAL =
    "Too many sessions from your address at once; try again later.\n";

struct SourceLimits {
  uint64_t per_source = 4;
  uint64_t prefix4 = 24;
  uint64_t prefix6 = 64;
  uint64_t max_sessions = 128;
};

}  // namespace kiosk
