// One player's session inside the server: the connection, the kiosk's three
// pipes, fixed buffers between them, its deadlines and its end. Every byte
// passes through here, so idle means no completed line and the kiosk's
// stderr reaches only the log; the work per event is bounded by the bytes
// it moves, and nothing is allocated per byte.
#pragma once

#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

#include "kiosk_server/server_log.h"
#include "kiosk_server/session_jail.h"
#include "kiosk_server/source_counts.h"
#include "kiosk_session/flag_reveal.h"

namespace kiosk {

// What an epoll event of a session is about.
enum class Endpoint : uint8_t { Connection, ToKiosk, FromKiosk, KioskStderr, KioskEnd, COUNT };

class Session {
 public:
  Session(uint64_t id, int connection, const sockaddr_storage& peer, const SourceKey& source,
          const SessionLimits& limits, size_t flag_capacity, Clock::time_point now);
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  // Watches its descriptors in `epoll` under `tag` (the event's data, with
  // the endpoint in its low byte).
  void attach(int epoll, uint64_t tag);
  // Starts the kiosk; false, with the connection closed, when it cannot.
  bool start(const SessionJail& jail);

  void on_event(Endpoint endpoint, uint32_t events, Clock::time_point now);
  // Its deadline, idle cut-off or linger has come, or not yet.
  void on_time(Clock::time_point now);
  // The next time on_time() has work.
  Clock::time_point due() const;
  bool finished() const { return finished_; }
  // Closed by its player before completing any line, never cut off: what a
  // flood of connect-and-close makes.
  bool unplayed() const { return !lines_ && !cut_; }

  // The record of its end, the flag judged from DIR (`dir_fd`).
  SessionRecord record(int dir_fd) const;
  uint64_t id() const { return id_; }
  // A session of the operator's health check (it gave the health secret).
  void mark_health() { health_ = true; }
  bool health() const { return health_; }
  const SourceKey& source() const { return source_; }
  const std::string& peer() const { return peer_; }

 private:
  struct Buffer {
    std::array<char, 4096> bytes;
    size_t begin = 0;
    size_t end = 0;
    bool empty() const { return begin == end; }
    void clear() { begin = end = 0; }
  };

  void read_player(Clock::time_point now);
  void drain_player();
  void pump_to_kiosk();
  void read_kiosk_output();
  void pump_to_player();
  void read_kiosk_stderr();
  void collect_kiosk();
  void cut_off(bool idle);
  void send_notice();
  void advance(Clock::time_point now);
  void close_endpoint(Endpoint endpoint);
  void sync();

  uint64_t id_;
  std::string peer_;
  SourceKey source_;
  SessionLimits limits_;
  std::chrono::system_clock::time_point started_;
  std::chrono::system_clock::time_point ended_;
  Clock::time_point deadline_;
  Clock::time_point idle_at_;
  Clock::time_point linger_until_{};

  std::array<int, static_cast<size_t>(Endpoint::COUNT)> fd_;
  std::array<uint32_t, static_cast<size_t>(Endpoint::COUNT)> watched_{};
  int epoll_ = -1;
  uint64_t tag_ = 0;

  std::optional<RunningKiosk> kiosk_;
  std::optional<ChildEnd> end_;
  Buffer to_kiosk_;
  Buffer to_player_;
  OutputTail tail_;
  KioskStderr stderr_;
  char last_sent_ = '\n';
  bool lines_ = false;        // the player completed a line
  bool player_done_ = false;  // sent its end, or the connection broke
  bool delivering_ = true;    // the player still takes output
  bool cut_ = false;          // ended for idle or time; the notice is due
  bool cut_idle_ = false;
  bool notice_sent_ = false;
  bool over_ = false;         // the deadline passed: nothing more is waited for
  bool lingering_ = false;
  bool finished_ = false;
  bool health_ = false;
};

}  // namespace kiosk
