#include "serve_session.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/flag_file.h"
#include "flag_reveal.h"
#include "kiosk_child.h"
#include "session_log.h"

namespace kiosk {
namespace {

constexpr size_t CHUNK = 65536;
// How long a closed session waits for the player to close too.
constexpr auto LINGER = std::chrono::seconds(5);
// Milliseconds until the player on the TCP connection `fd` has been silent
// for `idle_seconds`; nullopt when `fd` is no TCP connection.
std::optional<long long> until_idle(int fd, uint64_t idle_seconds) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  return static_cast<long long>(idle_seconds) * 1000 - info.tcpi_last_data_recv;
}

// Never blocks on a socket; other descriptors (a pipe at a terminal) block.
ssize_t write_some(int fd, const char* data, size_t size) {
  ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
  return n;
}

// Passes the kiosk's output on until it closes it. A player who stops
// reading holds it up until the deadline; a player who is gone no longer
// gets it, but the kiosk is never left blocked on a full pipe.
void relay(KioskChild& child, int from, int to, Clock::time_point deadline, uint64_t idle_seconds,
           OutputTail& tail) {
  static char buffer[CHUNK];
  size_t begin = 0;
  size_t end = 0;
  bool open = true;
  bool delivering = true;
  while (open || begin < end) {
    const bool sending = begin < end;
    pollfd waiting{sending ? to : from, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    int timeout = poll_timeout(deadline);
    const auto idle = until_idle(0, idle_seconds);
    if (idle && *idle <= 0) {
      child.time_out(true);
      return;
    }
    if (idle) timeout = static_cast<int>(std::min<long long>(timeout, *idle));
    const int ready = ::poll(&waiting, 1, timeout);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (ready == 0 && Clock::now() >= deadline)) {
      child.time_out();
      return;
    }
    if (ready == 0) continue;
    if (sending) {
      const ssize_t n = write_some(to, buffer + begin, end - begin);
      if (n > 0) {
        begin += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        delivering = false;
        begin = end;
      }
      continue;
    }
    const ssize_t n = ::read(from, buffer, CHUNK);
    if (n > 0) {
      tail.add(std::string_view(buffer, static_cast<size_t>(n)));
      begin = 0;
      end = delivering ? static_cast<size_t>(n) : 0;
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
}

// The end of output goes out after its last byte; then whatever the player
// still sends is read and dropped until the player closes too (for at most
// LINGER, and never past the session's deadline), so that closing never
// resets a connection over output still on its way.
void close_gently(int in, int out, Clock::time_point deadline) {
  if (::shutdown(out, SHUT_WR) != 0) return;  // not a socket
  const auto until = std::min(Clock::now() + LINGER, deadline);
  static char dropped[CHUNK];
  for (;;) {
    pollfd waiting{in, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(in, dropped, CHUNK, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

}  // namespace

int serve_session(const char* kiosk, const SessionLimits& limits) {
  ::signal(SIGPIPE, SIG_IGN);
  SessionRecord record;
  record.peer = peer_address(0);
  record.start = std::chrono::system_clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  auto plan = limits.sandbox ? plan_sandbox(kiosk, nullptr) : std::nullopt;
  if (limits.sandbox && !plan) return 1;
  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return 1;
  auto child = KioskChild::start(kiosk, nullptr, 0, output[1], 2, limits, plan ? &*plan : nullptr);
  ::close(output[1]);
  if (!child) {
    ::close(output[0]);
    return 1;
  }
  OutputTail tail(flag_tail_capacity(AT_FDCWD));
  relay(*child, output[0], 1, deadline, limits.idle_seconds, tail);
  ::close(output[0]);
  record.kiosk = child->wait(deadline);
  if (record.kiosk.answered()) record.flag = flag_outcome(AT_FDCWD, tail.view());
  close_gently(0, 1, deadline);
  record.end = std::chrono::system_clock::now();
  log_session(record, limits);
  return 0;
}

}  // namespace kiosk
