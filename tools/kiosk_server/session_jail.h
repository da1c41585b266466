// How each session's kiosk starts: the jail planned once when the server
// starts, entered as the sessions' user. The server's one call site of the
// jail (kiosk_session's KioskChild and SandboxPlan).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>

#include "kiosk_session/kiosk_child.h"
#include "kiosk_session/sandbox.h"
#include "kiosk_session/session_limits.h"

namespace kiosk {

// The user sessions run as: the server's own unless it runs as root.
struct SessionUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  bool switched = false;  // the server is root and sessions run as `name`
};

// A started kiosk, watched through process_fd(); collect() once that is
// readable.
class RunningKiosk {
 public:
  // In the server's own process (jailed in namespaces), or through a small
  // runner process that is its parent (without namespaces).
  explicit RunningKiosk(KioskChild child) : child_(std::move(child)) {}
  RunningKiosk(pid_t runner, int runner_fd, int control, int result)
      : runner_(runner), runner_fd_(runner_fd), control_(control), result_(result) {}
  RunningKiosk(RunningKiosk&& other) noexcept;
  RunningKiosk& operator=(RunningKiosk&&) = delete;
  ~RunningKiosk();

  int process_fd() const { return child_ ? child_->process_fd() : runner_fd_; }
  // Ends it now: out of time, or its player idle too long.
  void time_out(bool idle);
  ChildEnd collect();

 private:
  std::optional<KioskChild> child_;
  pid_t runner_ = -1;
  int runner_fd_ = -1;
  int control_ = -1;  // one byte asks the runner to end the kiosk
  int result_ = -1;   // where the runner writes the kiosk's ChildEnd
  bool timed_out_ = false;
  bool idle_ = false;
};

class SessionJail {
 public:
  // The jail for `kiosk` (an absolute path) in `dir` (absolute) under
  // `limits`, as `user`; or why there is none.
  static std::variant<SessionJail, std::string> make(const std::string& kiosk,
                                                     const std::string& dir,
                                                     const SessionLimits& limits,
                                                     const SessionUser& user);

  // The kiosk on descriptors `in`, `out` and `err`; nullopt, with a message
  // in the log, when it could not start.
  std::optional<RunningKiosk> start(int in, int out, int err) const;

  // One session run in DIR before any player comes (kiosk-session
  // --probe's logic), as the sessions' user: 0 when it answers, else 1 with
  // a message.
  int probe() const;

  // What the start line says of the isolation.
  std::string isolation() const;

 private:
  std::optional<RunningKiosk> start_runner(int in, int out, int err) const;
  std::string kiosk_;
  std::string dir_;
  SessionLimits limits_;
  SessionUser user_;
  std::optional<SandboxPlan> plan_;
};

// Runs `work` with the sessions' user's identity (real and effective user
// and group, groups), the root's kept only as the saved user ID so that it
// comes back afterwards; a program started meanwhile drops it at exec.
template <typename Work>
auto as_session_user(const SessionUser& user, Work work);

bool borrow_identity(const SessionUser& user);
void return_identity(const SessionUser& user);

template <typename Work>
auto as_session_user(const SessionUser& user, Work work) {
  const bool borrowed = borrow_identity(user);
  struct Return {
    const SessionUser& user;
    bool borrowed;
    ~Return() {
      if (borrowed) return_identity(user);
    }
  } back{user, borrowed};
  return work();
}

}  // namespace kiosk
