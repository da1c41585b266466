// Sessions at once per source: a connection's address, cut to its prefix
// (a /24 or a /64 by default), takes one of a shared table's slots, held
// until the session's process ends, or is refused when its prefix has all it
// may hold.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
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
  std::string table;  // the shared table's file; empty: no limit per source
};

// "203.0.113.0/24", "2001:db8:1:2::/64" (an IPv4-mapped IPv6 address counts as
// IPv4); nullopt when `fd` is not a connected IP socket.
std::optional<std::string> source_prefix(int fd, const SourceLimits& limits);

// The outcome of asking for a slot; the slot is held by the open `fd`.
struct SlotAnswer {
  enum Kind { Taken, Refused, Unlimited, Failed } kind;
  std::string detail;  // Refused: the prefix; Failed: what went wrong
  int fd = -1;
};

// Takes a slot for `prefix` in the table `limits.table`.
SlotAnswer take_source_slot(const std::string& prefix, const SourceLimits& limits);

}  // namespace kiosk
