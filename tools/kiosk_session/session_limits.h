// What a kiosk session may use: wall-clock time (also its CPU time), time
// without a word from its player, address space, and whether it is sandboxed. The session runner
// imposes them on every kiosk it starts.
#pragma once

#include <cstdint>

namespace kiosk {

inline constexpr uint64_t MAX_SESSION_SECONDS = 86400;
inline constexpr uint64_t MAX_SESSION_MEMORY_MB = 1048576;  // 1 TB

struct SessionLimits {
  uint64_t seconds = 60;
  uint64_t memory_mb = 64;     // 0: no limit
  uint64_t idle_seconds = 30;  // of a player on a TCP connection
  bool sandbox = true;         // the kiosk in namespaces of its own
};

// In a freshly forked child before exec: the limits, no core dumps, and no
// privileges gained through exec. Failures are ignored only where harmless.
void impose_session_limits(const SessionLimits& limits);

}  // namespace kiosk
