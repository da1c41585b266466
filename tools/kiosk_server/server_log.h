// The server's log, its own stderr and never a kiosk's: whole lines in one
// write each, the kiosk's stderr quoted under its session's name and kept to
// a few KB, refusals summed into at most one line a second.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "kiosk_session/session_log.h"

namespace kiosk {

// Sets the log (descriptor 2) to append where it is a file, so that nothing
// can write over its start.
void make_log_append();

// "kiosk-server: " and `text` as one line, in one write.
void log_line(std::string_view text);

// "session 12 127.0.0.1:50312 from … to …: status 0, flag revealed, peak
// memory 3456 KB" ("session 12 (health check) …" for the operator's health
// check): the one wording of a session's end.
std::string session_end_line(uint64_t id, const SessionRecord& record,
                             const SessionLimits& limits, bool health = false);

// What a session's kiosk writes on its stderr, logged line by line as
// `session N stderr: "…"` quoted as the kiosk quotes, so that no byte of it
// can make a line of its own; past KEPT bytes it is only counted.
class KioskStderr {
 public:
  static constexpr size_t KEPT = 4096;

  void add(uint64_t id, std::string_view bytes);
  // Logs the last unfinished line and what was dropped.
  void finish(uint64_t id);

 private:
  void flush(uint64_t id);
  std::array<char, 512> line_{};
  size_t used_ = 0;
  size_t logged_ = 0;
  uint64_t dropped_ = 0;
};

// What a flood makes many of, in bounded form: refusals, and sessions that
// their player closed before completing a line. The first of each second is
// logged whole; the others are counted by reason and summed into one line
// when that second is over.
class FloodTally {
 public:
  enum Reason { PerSource, DebugFile, CannotStart, Unplayed, PowWrong, PowLate, Full, REASONS };
  using Clock = std::chrono::steady_clock;

  void add(Reason reason, std::string_view line, Clock::time_point now);
  // Logs the counts held back, once their second is over (or at once when
  // `force`); when the next summary is due, if any is held.
  std::optional<Clock::time_point> flush(Clock::time_point now, bool force = false);

 private:
  std::array<uint64_t, REASONS> counts_{};
  Clock::time_point last_line_{};
};

}  // namespace kiosk
