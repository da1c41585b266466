// The accepting server: one thread, one epoll loop over the listeners, the
// signals and every session's descriptors; timers in one ordered set. It
// admits a connection (counts per source), then asks the proof of work when
// set, then starts the jailed kiosk, and records each session's end in the
// log and its metrics.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "kiosk_server/listeners.h"
#include "kiosk_server/metrics_port.h"
#include "kiosk_server/pow_gate.h"
#include "kiosk_server/server_log.h"
#include "kiosk_server/session.h"
#include "kiosk_server/session_jail.h"
#include "kiosk_server/source_counts.h"

namespace kiosk {

struct ServerSetup {
  Listeners listeners;
  SessionLimits limits;
  SourceLimits sources;
  int dir_fd = -1;           // DIR, where debug.pkl is looked for and the flag read
  size_t flag_capacity = 0;  // the output tail that can hold the flag's reveal
  PowSettings pow;           // off unless its difficulty is set
  std::optional<Listener> metrics;  // the metrics port, listening, when asked for
};

class Server {
 public:
  Server(ServerSetup setup, const SessionJail& jail);
  ~Server();
  // Serves until SIGTERM or SIGINT and every session in flight has ended;
  // then logs the stop line. The exit status: 0, or 1 when the loop broke.
  int run();

 private:
  void on_signal();
  void accept_from(int listener, Clock::time_point now);
  void admit(int connection, const sockaddr_storage& peer, Clock::time_point now);
  void open_session(int connection, const sockaddr_storage& peer, const SourceKey& key,
                    bool health, Clock::time_point now);
  void on_gate(uint64_t number, Clock::time_point now);
  void gate_failed(const PowGate::Failed& failed, Clock::time_point now);
  bool can_accept() const;
  void resume_listening();
  void begin(size_t slot, Clock::time_point now);
  void after_event(size_t slot);
  void end_session(size_t slot);
  void tally(FloodTally::Reason reason, const std::string& line, Clock::time_point now);
  void arm(size_t slot);
  void expire_timers(Clock::time_point now);
  void pause_accepting(Clock::time_point now);
  void watch_listeners(bool on);
  void stop_listening();
  void log_status() const;
  int timeout_ms(Clock::time_point now) const;

  ServerSetup setup_;
  const SessionJail& jail_;
  int epoll_ = -1;
  int signals_ = -1;  // the read end of the signal handlers' pipe
  bool listening_ = false;
  bool stopping_ = false;
  uint64_t next_id_ = 1;
  SourceCounts counts_;
  FloodTally floods_;
  std::optional<Clock::time_point> summary_due_;
  std::optional<Clock::time_point> resume_at_;  // accepting again after running out of descriptors
  std::vector<std::unique_ptr<Session>> sessions_;  // by slot; null when free
  std::vector<uint32_t> generation_;                // by slot
  std::vector<Clock::time_point> armed_;            // by slot, its entry in timers_
  std::vector<size_t> free_;
  size_t live_ = 0;
  std::set<std::pair<Clock::time_point, size_t>> timers_;
  ServerMetrics metrics_;
  PowGate gate_;
  std::unique_ptr<MetricsPort> metrics_port_;
};

}  // namespace kiosk
