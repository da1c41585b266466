// The proof of work in front of the sessions: connections admitted by their
// source's count wait here, holding no session slot and no kiosk, until
// they answer the challenge (or the operator's health secret) in time.
#pragma once

#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "kiosk_server/source_counts.h"
#include "metrics/server_metrics.h"
#include "proof_of_work/challenge.h"
#include "proof_of_work/health_secret.h"

namespace kiosk {

struct PowSettings {
  uint32_t difficulty = 0;  // 0: no proof of work
  uint32_t seconds = DEFAULT_POW_SECONDS;
  std::optional<HealthSecret> secret;  // the health check's pass, when set
};

class PowGate {
 public:
  using Clock = std::chrono::steady_clock;
  // Connections waiting at once at most, well inside the descriptors a
  // container allows (1,024); a connection past them waits to be accepted.
  static constexpr size_t MAX_WAITING = 256;

  struct Passed {
    int connection;
    sockaddr_storage peer;
    SourceKey source;
    bool health;
  };
  struct Failed {
    std::string peer;
    SourceKey source;
    RefusalReason reason;
  };
  using Outcome = std::variant<std::monostate, Passed, Failed>;

  PowGate(PowSettings settings, int epoll, uint64_t tag);
  ~PowGate();
  PowGate(const PowGate&) = delete;
  PowGate& operator=(const PowGate&) = delete;

  bool on() const { return settings_.difficulty > 0; }
  bool full() const { return waiting_ >= MAX_WAITING; }
  const PowSettings& settings() const { return settings_; }

  // Sends `connection` its challenge and watches it under the gate's tag
  // with the entry's number in the low 32 bits.
  void add(int connection, const sockaddr_storage& peer, const SourceKey& source,
           Clock::time_point now);
  // What the bytes that arrived for entry `number` (from the event's tag)
  // decide: nothing yet, a player through, or a player turned away with
  // its line and its connection closed.
  Outcome on_readable(uint64_t number);
  // The players whose time is up, each sent its line and closed.
  std::vector<Failed> expire(Clock::time_point now);
  std::optional<Clock::time_point> next_due() const;

 private:
  struct Entry {
    int connection = -1;
    uint32_t generation = 0;
    sockaddr_storage peer{};
    SourceKey source;
    PowChallenge challenge;
    std::string answer;
  };

  Failed turn_away(size_t slot, RefusalReason reason);
  void release(size_t slot);

  PowSettings settings_;
  int epoll_;
  uint64_t tag_;
  std::vector<Entry> entries_;
  std::vector<size_t> free_;
  size_t waiting_ = 0;
  // Deadlines in the order they were set, which is their time order.
  std::deque<std::pair<Clock::time_point, uint64_t>> deadlines_;
};

}  // namespace kiosk
