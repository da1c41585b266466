// The server's metrics port, only when asked for: each connection sends one
// HTTP request head and gets the metrics (or the readiness) back, within
// REQUEST_HEAD_SECONDS; a few at once, never touching a session.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "kiosk_server/listeners.h"
#include "metrics/server_metrics.h"

namespace kiosk {

class MetricsPort {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr size_t MAX_CLIENTS = 8;

  // Watches `listener` (listening already) under `listener_tag` and its
  // clients under `client_tag` with their number in the low bits.
  MetricsPort(Listener listener, int epoll, uint64_t listener_tag, uint64_t client_tag);
  ~MetricsPort();
  MetricsPort(const MetricsPort&) = delete;
  MetricsPort& operator=(const MetricsPort&) = delete;

  void on_listener(Clock::time_point now);
  void on_client(uint64_t number, const ServerMetrics& metrics);
  void expire(Clock::time_point now);
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Client {
    int fd = -1;
    std::string head;
    Clock::time_point deadline{};
  };
  void close_client(Client& client);

  Listener listener_;
  int epoll_;
  uint64_t client_tag_;
  std::vector<Client> clients_;
};

}  // namespace kiosk
