#include "kiosk_server/metrics_port.h"

#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "metrics/http_exchange.h"

namespace kiosk {

MetricsPort::MetricsPort(Listener listener, int epoll, uint64_t listener_tag, uint64_t client_tag)
    : listener_(std::move(listener)),
      epoll_(epoll),
      client_tag_(client_tag),
      clients_(MAX_CLIENTS) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = listener_tag;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, listener_.fd, &event);
}

MetricsPort::~MetricsPort() {
  for (Client& client : clients_) close_client(client);
  ::close(listener_.fd);
}

void MetricsPort::on_listener(Clock::time_point now) {
  for (;;) {
    const int fd = ::accept4(listener_.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    size_t k = 0;
    while (k < clients_.size() && clients_[k].fd >= 0) ++k;
    if (k == clients_.size()) {
      ::close(fd);  // every client slot is taken: a scraper retries
      continue;
    }
    clients_[k].fd = fd;
    clients_[k].head.clear();
    clients_[k].head.reserve(MAX_REQUEST_HEAD);
    clients_[k].deadline = now + std::chrono::seconds(REQUEST_HEAD_SECONDS);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP;
    event.data.u64 = client_tag_ | k;
    ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &event);
  }
}

void MetricsPort::on_client(uint64_t number, const ServerMetrics& metrics) {
  if (number >= clients_.size() || clients_[number].fd < 0) return;
  Client& client = clients_[number];
  char bytes[MAX_REQUEST_HEAD];
  const ssize_t n = ::recv(client.fd, bytes, MAX_REQUEST_HEAD - client.head.size(), 0);
  if (n < 0) return;  // EAGAIN: the event was spurious
  client.head.append(bytes, static_cast<size_t>(n));
  if (n > 0 && request_head_state(client.head) == HeadState::Incomplete) return;
  if (n > 0) {
    const std::string answer = answer_request(client.head, metrics);
    [[maybe_unused]] ssize_t sent =
        ::send(client.fd, answer.data(), answer.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
  }
  close_client(client);
}

void MetricsPort::expire(Clock::time_point now) {
  for (Client& client : clients_) {
    if (client.fd >= 0 && client.deadline <= now) close_client(client);
  }
}

std::optional<MetricsPort::Clock::time_point> MetricsPort::next_due() const {
  std::optional<Clock::time_point> next;
  for (const Client& client : clients_) {
    if (client.fd >= 0 && (!next || client.deadline < *next)) next = client.deadline;
  }
  return next;
}

void MetricsPort::close_client(Client& client) {
  if (client.fd < 0) return;
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, client.fd, nullptr);
  ::close(client.fd);
  client.fd = -1;
}

}  // namespace kiosk
