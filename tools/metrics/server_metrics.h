// What the server counts of its sessions for its metrics port: sessions in
// use, started, refused by reason, revealed, their durations. Counts and
// the program's own words only: never a PIN, a flag or a player's address.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "metrics/exposition.h"

namespace kiosk {

// Why a connection got no session, as the metrics' reason label spells it.
enum class RefusalReason {
  Full,         // the server's sessions at once
  PerSource,    // the prefix's sessions at once
  PowWrong,     // a wrong answer to the proof of work
  PowLate,      // no answer in time
  DebugFile,    // a debug.pkl in the sessions' directory
  CannotStart,  // the session could not be made
  COUNT
};
const char* refusal_label(RefusalReason reason);

class ServerMetrics {
 public:
  explicit ServerMetrics(uint32_t capacity);

  void started(bool health);
  void refused(RefusalReason reason) { ++refused_[static_cast<size_t>(reason)]; }
  // A session's end: whether it revealed the flag, how long it lasted.
  void ended(bool revealed, double seconds);
  // Stopping: the server takes no more sessions.
  void draining() { draining_ = true; }

  uint32_t in_use() const { return in_use_; }
  // Whether a new player would get a session now.
  bool ready() const { return !draining_ && in_use_ < capacity_; }

  // Every family in the exposition format.
  std::string render() const;

 private:
  uint32_t capacity_;
  uint32_t in_use_ = 0;
  bool draining_ = false;
  uint64_t started_ = 0;
  uint64_t health_ = 0;
  uint64_t revealed_ = 0;
  std::array<uint64_t, static_cast<size_t>(RefusalReason::COUNT)> refused_{};
  SecondsHistogram durations_;
};

}  // namespace kiosk
