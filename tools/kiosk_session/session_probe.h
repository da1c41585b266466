// The kiosk run once as a session would run (same user, sandbox and limits),
// before any player comes: in a directory of its own holding only a stand-in
// flag, with one well-formed PIN, since the first attempt does one-time work per circuit and needs
// more memory than start-up does.
#pragma once

#include <cstdint>

#include "session_limits.h"

namespace kiosk {

class Jail;

// 0 when such a session answers under `limits`; otherwise 1, with a message
// on stderr: "a session needs more than N MB of address space; raise
// --memory", or how the kiosk fails even with the machine's whole memory.
// Its standard error is kept to its first 4 KB. In `dir` when given (a
// server's DIR, as its sessions find it), else in a fresh directory; in
// `jail`, and its DIR, when given.
int probe_command(const char* kiosk, const SessionLimits& limits, const char* dir = nullptr,
                  const Jail* jail = nullptr);

// Prints the smallest address-space limit, in whole MB, under which such a
// session answers (time limit and sandbox from `limits`); 1 with a message
// when none up to the machine's memory does.
int measure_command(const char* kiosk, const SessionLimits& limits);

}  // namespace kiosk
