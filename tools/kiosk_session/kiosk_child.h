// One kiosk process under the session limits: started on given descriptors,
// in its own process group, watched through a process descriptor.
#pragma once

#include <sys/resource.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "sandbox.h"
#include "session_limits.h"

namespace kiosk {

// A build with the sanitizers runs sanitized kiosks, whose runtime reads
// /proc and makes calls the filter refuses; such builds serve tests only,
// and there a kiosk started from a plan (or none) outside namespaces runs
// unconfined; the Jail confines it whatever the build unless told.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIOSK_SANITIZED_BUILD 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIOSK_SANITIZED_BUILD 1
#endif
#if defined(KIOSK_SANITIZED_BUILD)
inline constexpr bool SANITIZED_BUILD = true;
#else
inline constexpr bool SANITIZED_BUILD = false;
#endif

using Clock = std::chrono::steady_clock;

struct ChildEnd {
  int wait_status = 0;  // as waitpid reports it
  bool timed_out = false;
  bool idle = false;  // cut off because the player sent nothing for a while
  long peak_kb = 0;   // the largest resident size the kiosk reached

  bool answered() const;  // ended by itself with status 0
  // "status 0", "killed by signal 6 (Aborted)", "ran out of time (60 s)".
  std::string outcome(const SessionLimits& limits) const;
};

// Who a kiosk runs as, where its starter runs as root and may choose.
struct KioskUser {
  uid_t uid;
  gid_t gid;
};

// How far a kiosk is confined beyond the filter, the limits, the fixed
// environment and descriptors 0-2, which every kiosk gets.
struct Confinement {
  const SandboxPlan* root = nullptr;  // namespaces of its own, this root in them
  bool user_namespace = true;         // with `root`: inside a user namespace of its own
  int network = -1;                   // with `root`: a network namespace to join
  int mounts = -1;                    // with `root`: its root made once, to copy
  std::optional<KioskUser> user;      // the user it runs as; none: its starter's
  int landlock = -1;                  // a Landlock ruleset entered before exec
  bool filter = true;                 // false only for sanitized kiosks in tests
  // Without a sandbox, end whatever the kiosk left behind, which comes back
  // to its starter: every other child of the starter too, so never where the
  // starter runs other kiosks at once (a server).
  bool reap_leftovers = true;
  std::shared_ptr<void> lease;  // let go once every process of the kiosk is gone
};

class KioskChild {
 public:
  // Starts `kiosk` with the three descriptors as its 0, 1 and 2 and no
  // other, a fixed environment, under the system-call filter, in `dir`
  // (nullptr: the current directory; in a root, the plan's), confined as
  // `confinement` says. The kiosk dies with this process, and nothing it
  // starts outlives its wait(). nullopt, with a message on stderr, when the
  // process cannot be made.
  static std::optional<KioskChild> start(const char* kiosk, const char* dir, int in, int out,
                                         int err, const SessionLimits& limits,
                                         const Confinement& confinement);
  // The same inside `sandbox`'s namespaces (as root without a user
  // namespace, running as 65534), or without it under Landlock's rules for
  // `kiosk` and `dir` where the kernel offers them.
  static std::optional<KioskChild> start(const char* kiosk, const char* dir, int in, int out,
                                         int err, const SessionLimits& limits,
                                         const SandboxPlan* sandbox);

  KioskChild(KioskChild&& other) noexcept;
  KioskChild& operator=(KioskChild&&) = delete;
  ~KioskChild();

  // Readable (POLLIN) once the kiosk has ended.
  int process_fd() const { return pidfd_; }
  // Kills the whole process group and records that the session ran out of
  // time, or that its player was idle too long.
  void time_out(bool idle = false);
  // Waits for the end and collects it; kills everything first when
  // `deadline` passes.
  ChildEnd wait(Clock::time_point deadline);

 private:
  KioskChild(pid_t pid, int pidfd, int status_fd)
      : pid_(pid), pidfd_(pidfd), status_fd_(status_fd) {}
  void kill_all();

  pid_t pid_;  // the kiosk, or in a sandbox the first process of its namespaces
  int pidfd_;
  int status_fd_;  // in a sandbox, where the kiosk's wait status arrives
  std::shared_ptr<void> lease_;
  bool reap_leftovers_ = false;
  bool timed_out_ = false;
  bool idle_ = false;
};

// Milliseconds from now to `deadline` for poll(2), never negative.
int poll_timeout(Clock::time_point deadline);

}  // namespace kiosk
