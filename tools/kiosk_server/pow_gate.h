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

// Connections waiting at once: bounded by the descriptors left once every
// session has its own (pow_room()), from MIN_POW_ROOM to MAX_POW_ROOM. A
// connection past them waits to be accepted; filling them takes
// room / --per-source sources holding connections silent.
inline constexpr size_t MIN_POW_ROOM = 64;
inline constexpr size_t MAX_POW_ROOM = 16384;

// The room for `descriptors` (the process's limit) and `sessions` at once.
size_t pow_room(uint64_t descriptors, uint64_t sessions);

struct PowSettings {
  uint32_t difficulty = 0;  // 0: no proof of work
  uint32_t seconds = DEFAULT_POW_SECONDS;
  size_t room = MIN_POW_ROOM;
  std::optional<HealthSecret> secret;  // the health check's pass, when set
};

class PowGate {
 public:
  using Clock = std::chrono::steady_clock;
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
  bool full() const { return waiting_ >= settings_.room; }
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
