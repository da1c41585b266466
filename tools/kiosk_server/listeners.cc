#include "kiosk_server/listeners.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "cli/option_table.h"
#include "kiosk_session/session_log.h"

namespace kiosk {
namespace {

// systemd's first handed-over descriptor.
constexpr int FIRST_HANDED_FD = 3;

struct Address {
  sockaddr_storage storage{};
  socklen_t size = 0;
};

// "127.0.0.1", "::1" or "[::1]"; nullopt for anything else.
std::optional<Address> parse_address(std::string text, uint16_t port) {
  if (text.size() >= 2 && text.front() == '[' && text.back() == ']') {
    text = text.substr(1, text.size() - 2);
  }
  Address address;
  auto& v4 = reinterpret_cast<sockaddr_in&>(address.storage);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(address.storage);
  if (::inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    address.size = sizeof v4;
    return address;
  }
  if (::inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    address.size = sizeof v6;
    return address;
  }
  return std::nullopt;
}

std::string bound_text(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return "?";
  return socket_address(address);
}

uint16_t bound_port(int fd) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  if (address.ss_family == AF_INET6) {
    return ntohs(reinterpret_cast<sockaddr_in6&>(address).sin6_port);
  }
  return ntohs(reinterpret_cast<sockaddr_in&>(address).sin_port);
}

// One socket bound to `address`; an IPv6 address given alone serves only
// IPv6, "::" by default both families.
std::variant<Listener, ToolFailure> bind_one(const std::string& text, const Address& address,
                                             bool both_families) {
  const int fd = ::socket(address.storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) return ToolFailure{"cannot make a socket for " + text + ": " + std::strerror(errno)};
  const int on = 1;
  const int v6_only = both_families ? 0 : 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (address.storage.ss_family == AF_INET6) {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6_only, sizeof v6_only);
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.size) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return ToolFailure{"cannot listen on " + socket_address(address.storage) + ": " +
                       std::strerror(error) +
                       (error == EADDRINUSE ? " (another server holds the port)" : "")};
  }
  return Listener{fd, bound_text(fd)};
}

void close_all(const Listeners& listeners) {
  for (const Listener& listener : listeners) ::close(listener.fd);
}

}  // namespace

bool is_bind_address(const std::string& text) { return parse_address(text, 0).has_value(); }

std::variant<Listeners, ToolFailure> bind_listeners(const std::vector<std::string>& binds,
                                                    uint16_t port) {
  Listeners listeners;
  if (binds.empty()) {
    auto any6 = bind_one("[::]", *parse_address("::", port), true);
    if (auto* listener = std::get_if<Listener>(&any6)) return Listeners{*listener};
    // A host without IPv6 serves IPv4 alone.
    if (errno != EAFNOSUPPORT && errno != EADDRNOTAVAIL) return std::get<ToolFailure>(any6);
    auto any4 = bind_one("0.0.0.0", *parse_address("0.0.0.0", port), false);
    if (auto* listener = std::get_if<Listener>(&any4)) return Listeners{*listener};
    return std::get<ToolFailure>(any4);
  }
  for (const std::string& text : binds) {
    const auto address = parse_address(text, port);
    if (!address) {
      close_all(listeners);
      return ToolFailure{"--bind takes an IPv4 or IPv6 address such as 127.0.0.1 or ::1, not '" +
                         text + "'"};
    }
    auto bound = bind_one(text, *address, false);
    if (auto* failure = std::get_if<ToolFailure>(&bound)) {
      close_all(listeners);
      return std::move(*failure);
    }
    listeners.push_back(std::get<Listener>(bound));
    if (port == 0) port = bound_port(listeners.back().fd);  // the rest on the same port
  }
  return listeners;
}

bool sockets_handed_over() {
  const char* pid = std::getenv("LISTEN_PID");
  return pid != nullptr && parse_whole(pid, 1, UINT32_MAX) == static_cast<uint64_t>(::getpid());
}

std::variant<Listeners, ToolFailure> handed_listeners() {
  const char* count_text = std::getenv("LISTEN_FDS");
  const auto count = count_text != nullptr ? parse_whole(count_text, 1, 64) : std::nullopt;
  ::unsetenv("LISTEN_PID");
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_FDNAMES");
  if (!count) return ToolFailure{"LISTEN_FDS does not give 1 to 64 sockets"};
  Listeners listeners;
  for (int fd = FIRST_HANDED_FD; fd < FIRST_HANDED_FD + static_cast<int>(*count); ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) {
      return ToolFailure{"descriptor " + std::to_string(fd) +
                         " handed over is no listening socket"};
    }
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    listeners.push_back({fd, bound_text(fd)});
  }
  return listeners;
}

std::string start_listening(const Listeners& listeners, int backlog) {
  for (const Listener& listener : listeners) {
    if (::listen(listener.fd, backlog) != 0) {
      return "cannot listen on " + listener.address + ": " + std::strerror(errno);
    }
  }
  return "";
}

}  // namespace kiosk
