// One session on descriptors 0 and 1 (the connection): the kiosk reads
// descriptor 0 itself, and its output passes through here to descriptor 1,
// so that the session ends when the kiosk ends and every byte it wrote is
// delivered before the connection closes. Logs one line to stderr.
#pragma once

#include "session_limits.h"

namespace kiosk {

// Runs `kiosk` in the current directory (which holds flag.txt) under
// `limits`. Returns 0 once the session is over, 1 when no kiosk could start.
int serve_session(const char* kiosk, const SessionLimits& limits);

}  // namespace kiosk
