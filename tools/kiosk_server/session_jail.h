// How each session's kiosk starts: the one Jail made when the server starts,
// which every session enters. The server's one call site of the jail.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <variant>

#include "cli/tool_failure.h"
#include "kiosk_session/jail.h"
#include "kiosk_session/kiosk_child.h"
#include "kiosk_session/session_limits.h"

namespace kiosk {

// The user sessions run as: the server's own unless it runs as root.
struct SessionUser {
  std::string name;
  uid_t uid = 0;
  gid_t gid = 0;
  bool switched = false;  // the server is root and sessions run as `name`
};

// What the jail may fall back to, from the server's options.
struct JailChoice {
  bool allow_landlock = false;  // Landlock where namespaces cannot be made
  bool no_namespaces = false;   // Landlock without trying namespaces
  SessionUsers range;           // as root, a user per session (count 0: none)
  bool unconfined = false;      // a sanitized build's tests only
};

// A started kiosk, watched through process_fd(); collect() once that is
// readable.
class RunningKiosk {
 public:
  explicit RunningKiosk(KioskChild child) : child_(std::move(child)) {}

  int process_fd() const { return child_.process_fd(); }
  // Ends it now: out of time, or its player idle too long.
  void time_out(bool idle) { child_.time_out(idle); }
  ChildEnd collect() { return child_.wait(Clock::now()); }

 private:
  KioskChild child_;
};

class SessionJail {
 public:
  // The jail for `kiosk` (an absolute path) in `dir` (absolute) under
  // `limits`, as `user` or a user of `choice.range`; or why there is none.
  static std::variant<SessionJail, ToolFailure> make(const std::string& kiosk,
                                                     const std::string& dir,
                                                     const SessionLimits& limits,
                                                     const SessionUser& user,
                                                     const JailChoice& choice);

  // The kiosk on descriptors `in`, `out` and `err`; nullopt, with a message
  // in the log, when it could not start.
  std::optional<RunningKiosk> start(int in, int out, int err) const;

  // One session run in DIR before any player comes (kiosk-session
  // --probe's logic), in the jail: 0 when it answers, else 1 with a message.
  int probe() const;

  // What the start line says of the isolation.
  std::string isolation() const { return jail_.words(); }
  bool namespaces() const { return jail_.isolation() == Isolation::Namespaces; }

 private:
  SessionJail(Jail jail, std::string kiosk, const SessionLimits& limits)
      : jail_(std::move(jail)), kiosk_(std::move(kiosk)), limits_(limits) {}
  Jail jail_;
  std::string kiosk_;
  SessionLimits limits_;
};

}  // namespace kiosk
