// The jail every session's kiosk starts in, made once per server from plain
// settings: namespaces where the host allows them, else Landlock if told.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "cli/tool_failure.h"
#include "kiosk_child.h"
#include "session_limits.h"

namespace kiosk {

// How a session is kept from the host, the server and the other sessions.
enum class Isolation {
  // Its own mount, PID, UTS and IPC namespaces and a read-only root holding
  // only the kiosk, what it loads and DIR, and a private /tmp. As root,
  // without a user namespace, in an empty network namespace made once for
  // all sessions; otherwise inside a user namespace and a network one of its
  // own.
  Namespaces,
  // The host's namespaces, under Landlock: execute the kiosk, read DIR,
  // nothing else; no TCP; signals and abstract sockets only within itself.
  Landlock,
};

// The users sessions run as when the server runs as root: one of `count`
// uids from `first_uid` per session in flight (no two sessions at once
// share one), all in group `gid`. count 0: a server that is not root runs
// them as itself; a root server as `shared_uid` (nobody unless told),
// shared by all.
struct SessionUsers {
  uid_t first_uid = 0;
  uint32_t count = 0;
  gid_t gid = 0;
  uid_t shared_uid = 65534;
  gid_t shared_gid = 65534;
};

struct JailSettings {
  std::string kiosk;  // absolute path of the kiosk executable
  std::string dir;    // absolute path of DIR, where the kiosk runs and reads its flag
  SessionUsers users;
  bool try_namespaces = true;  // false: Landlock without trying namespaces
  // Where namespaces cannot be made, Landlock instead of a failure.
  bool allow_landlock = false;
  // A sanitized build's tests only (refused elsewhere): its sanitized kiosks
  // run without namespaces, filter or Landlock, whose runtime needs /proc.
  bool unconfined = false;
};

class Jail {
 public:
  // Tries the isolation once, as a session would get it, and keeps what
  // every session reuses (the root's plan, the Landlock ruleset); or why no
  // jail can be made, in words for the deployer.
  static std::variant<Jail, ToolFailure> make(const JailSettings& settings);

  // `kiosk` on `in`, `out` and `err` as its 0, 1 and 2, under `limits`, in
  // the jail; nullopt, with a message on stderr, when it cannot start.
  std::optional<KioskChild> start(int in, int out, int err, const SessionLimits& limits) const;

  Isolation isolation() const;
  // For the start line: which isolation runs and as which users, e.g.
  // "namespaces (mount, PID, UTS, IPC, an empty network one shared), a user
  // per session from 64000 to 64127, group 64000".
  std::string words() const;

  Jail(Jail&&) noexcept;
  Jail& operator=(Jail&&) noexcept;
  ~Jail();

 private:
  struct State;
  explicit Jail(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace kiosk
