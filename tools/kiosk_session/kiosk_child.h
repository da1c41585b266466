// One kiosk process under the session limits: started on given descriptors,
// in its own process group, watched through a process descriptor.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <optional>
#include <string>

#include "session_limits.h"

namespace kiosk {

using Clock = std::chrono::steady_clock;

struct ChildEnd {
  int wait_status = 0;  // as waitpid reports it
  bool timed_out = false;
  long peak_kb = 0;  // the largest resident size the kiosk reached

  bool answered() const;  // ended by itself with status 0
  // "status 0", "killed by signal 6 (Aborted)", "ran out of time (60 s)".
  std::string outcome(const SessionLimits& limits) const;
};

class KioskChild {
 public:
  // Starts `kiosk` with the three descriptors as its 0, 1 and 2, in `dir`
  // (nullptr: the current directory). nullopt, with a message on stderr,
  // when the process cannot be made.
  static std::optional<KioskChild> start(const char* kiosk, const char* dir, int in, int out,
                                         int err, const SessionLimits& limits);

  KioskChild(KioskChild&& other) noexcept;
  KioskChild& operator=(KioskChild&&) = delete;
  ~KioskChild();

  // Readable (POLLIN) once the kiosk has ended.
  int process_fd() const { return pidfd_; }
  // Kills the whole process group and records that the session ran out of
  // time.
  void time_out();
  // Waits for the end and collects it; kills everything first when
  // `deadline` passes.
  ChildEnd wait(Clock::time_point deadline);

 private:
  KioskChild(pid_t pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}
  void kill_all();

  pid_t pid_;
  int pidfd_;
  bool timed_out_ = false;
};

// Milliseconds from now to `deadline` for poll(2), never negative.
int poll_timeout(Clock::time_point deadline);

}  // namespace kiosk
