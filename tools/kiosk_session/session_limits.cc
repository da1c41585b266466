/*
 * Sets resource limits on the calling process itself; they survive exec, so they bind the kiosk
 * without its help.
 */
#include "session_limits.h"

#include <sys/prctl.h>
#include <sys/resource.h>

namespace kiosk {

void impose_session_limits(const SessionLimits& limits) {
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  // Soft and hard limits are equal, which leaves no room to raise the soft one later.
  const rlimit cpu{limits.seconds, limits.seconds};
  ::setrlimit(RLIMIT_CPU, &cpu);
  if (limits.memory_mb > 0) {
    // Megabytes to bytes: 64 << 20 is 67108864.
    const rlim_t bytes = static_cast<rlim_t>(limits.memory_mb) << 20;
    const rlimit memory{bytes, bytes};
    ::setrlimit(RLIMIT_AS, &memory);
  }
  ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0);
}

}  // namespace kiosk
