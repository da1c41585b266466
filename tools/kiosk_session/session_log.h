// The server log's one line per session: who, when, how the kiosk ended,
// whether it revealed the flag, how much memory it took. Never what the
// player typed, never the flag.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>

#include "kiosk_child.h"

namespace kiosk {

struct SessionRecord {
  std::string peer;  // "127.0.0.1:50312", "[::1]:50312", or "-" off a socket
  std::chrono::system_clock::time_point start;
  std::chrono::system_clock::time_point end;
  ChildEnd kiosk;
  std::string flag = "flag not revealed";  // or "flag revealed", "flag not checked: why"
};

// The address of the connected socket `fd`, or "-".
std::string peer_address(int fd);

// "127.0.0.1:50312", "[::1]:50312" (an IPv4-mapped address as IPv4), or "-".
std::string socket_address(const sockaddr_storage& address);

// "2026-12-15T16:20:01.123Z".
std::string utc_time(std::chrono::system_clock::time_point when);

// "kiosk-session: 127.0.0.1:50312 from … to …: status 0, flag revealed,
// peak memory 3456 KB", written to stderr in one write.
void log_session(const SessionRecord& record, const SessionLimits& limits);

// "kiosk-session: 127.0.0.1:50312 at …: " and `what`, in one write.
void log_event(const std::string& peer, const std::string& what);

}  // namespace kiosk
