#include "session_log.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>

namespace kiosk {

std::string peer_address(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "-";
  return socket_address(address);
}

std::string socket_address(const sockaddr_storage& address) {
  char host[INET6_ADDRSTRLEN] = {};
  char text[INET6_ADDRSTRLEN + 10] = {};
  if (address.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
    ::inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
    std::snprintf(text, sizeof text, "%s:%u", host, unsigned{ntohs(v4.sin_port)});
    return text;
  }
  if (address.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
    if (IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr)) {  // an IPv4 player on a socket of both families
      ::inet_ntop(AF_INET, v6.sin6_addr.s6_addr + 12, host, sizeof host);
      std::snprintf(text, sizeof text, "%s:%u", host, unsigned{ntohs(v6.sin6_port)});
      return text;
    }
    ::inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
    std::snprintf(text, sizeof text, "[%s]:%u", host, unsigned{ntohs(v6.sin6_port)});
    return text;
  }
  return "-";
}

std::string utc_time(std::chrono::system_clock::time_point when) {
  using namespace std::chrono;
  // Cut to whole milliseconds before splitting, so both parts come from one number: 1500 gives
  // second 1 and ".500".
  const auto millis = duration_cast<milliseconds>(when.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm parts{};
  ::gmtime_r(&seconds, &parts);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(millis % 1000));
  return text;
}

// The limits are passed along because the kiosk's outcome is worded with them.
void log_session(const SessionRecord& record, const SessionLimits& limits) {
  std::string line = "kiosk-session: ";
  for (const std::string& part :
       {record.peer, std::string(" from "), utc_time(record.start), std::string(" to "),
        utc_time(record.end), std::string(": "), record.kiosk.outcome(limits),
        std::string(", ") + record.flag, std::string(", peak memory "),
        std::to_string(record.kiosk.peak_kb), std::string(" KB\n")}) {
    line += part;
  }
  // One write, so that lines of sessions at once never interleave.
  [[maybe_unused]] ssize_t written = ::write(2, line.data(), line.size());
}

}  // namespace kiosk

namespace kiosk {

// Stamps the line with the current time, since a session refused before it began has no start and
// end to report.
void log_event(const std::string& peer, const std::string& what) {
  const std::string line = "kiosk-session: " + peer + " at " +
                           utc_time(std::chrono::system_clock::now()) + ": " + what + "\n";
  [[maybe_unused]] ssize_t written = ::write(2, line.data(), line.size());
}

}  // namespace kiosk
