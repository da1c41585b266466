#include "kiosk_health/player_connection.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiosk {
namespace {

int wait_ms(PlayerConnection::Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - PlayerConnection::Clock::now());
  return static_cast<int>(std::max<int64_t>(left.count(), 0));
}

// Waits for `events` on `fd` until the deadline: whether they came.
bool wait_for(int fd, short events, PlayerConnection::Clock::time_point deadline) {
  pollfd entry{.fd = fd, .events = events, .revents = 0};
  for (;;) {
    const int ready = ::poll(&entry, 1, wait_ms(deadline));
    if (ready > 0) return true;
    if (ready == 0 || errno != EINTR) return false;
  }
}

// One address's connection attempt: the descriptor, or errno's text.
std::variant<int, ToolFailure> try_address(const addrinfo& address,
                                           PlayerConnection::Clock::time_point deadline) {
  const int fd = ::socket(address.ai_family, address.ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK,
                          address.ai_protocol);
  if (fd < 0) return ToolFailure{std::strerror(errno)};
  if (::connect(fd, address.ai_addr, address.ai_addrlen) != 0 && errno != EINPROGRESS) {
    ToolFailure failure{std::strerror(errno)};
    ::close(fd);
    return failure;
  }
  if (!wait_for(fd, POLLOUT, deadline)) {
    ::close(fd);
    return ToolFailure{"no answer in time"};
  }
  int error = 0;
  socklen_t size = sizeof error;
  ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size);
  if (error != 0) {
    ::close(fd);
    return ToolFailure{std::strerror(error)};
  }
  return fd;
}

}  // namespace

std::variant<PlayerConnection, ToolFailure> PlayerConnection::open(const std::string& host,
                                                                   uint16_t port,
                                                                   Clock::time_point deadline) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (const int error = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); error != 0) {
    return ToolFailure{"cannot resolve " + host + ": " + ::gai_strerror(error)};
  }
  ToolFailure failure{"no address"};
  for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
    std::variant<int, ToolFailure> tried = try_address(*address, deadline);
    if (const int* fd = std::get_if<int>(&tried)) {
      ::freeaddrinfo(found);
      return PlayerConnection(*fd);
    }
    failure = std::move(std::get<ToolFailure>(tried));
  }
  ::freeaddrinfo(found);
  return failure;
}

PlayerConnection::PlayerConnection(PlayerConnection&& other) noexcept
    : fd_(other.fd_), buffered_(std::move(other.buffered_)), ended_(other.ended_) {
  other.fd_ = -1;
}

PlayerConnection::~PlayerConnection() {
  if (fd_ >= 0) ::close(fd_);
}

bool PlayerConnection::fill(Clock::time_point deadline) {
  if (ended_) return true;
  if (!wait_for(fd_, POLLIN, deadline)) return false;
  char bytes[4096];
  const ssize_t n = ::recv(fd_, bytes, sizeof bytes, 0);
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return true;
    ended_ = true;  // a reset ends the stream as a close does
    return true;
  }
  if (n == 0) ended_ = true;
  buffered_.append(bytes, static_cast<size_t>(n));
  return true;
}

std::optional<std::string> PlayerConnection::read_line(Clock::time_point deadline, size_t limit) {
  for (;;) {
    const size_t end = buffered_.find('\n');
    if (end != std::string::npos || ended_) {
      const size_t size = end == std::string::npos ? buffered_.size() : end + 1;
      std::string line = buffered_.substr(0, size);
      buffered_.erase(0, size);
      return line;
    }
    if (buffered_.size() > limit || !fill(deadline)) return std::nullopt;
  }
}

std::optional<std::string> PlayerConnection::read_rest(Clock::time_point deadline, size_t limit) {
  while (!ended_) {
    if (buffered_.size() > limit || !fill(deadline)) return std::nullopt;
  }
  return std::move(buffered_);
}

bool PlayerConnection::send_all(const std::string& bytes) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      if (!wait_for(fd_, POLLOUT, Clock::now() + std::chrono::seconds(1))) return false;
      continue;
    }
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

void PlayerConnection::finish_sending() { ::shutdown(fd_, SHUT_WR); }

}  // namespace kiosk
