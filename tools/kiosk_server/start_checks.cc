#include "kiosk_server/start_checks.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/flag_file.h"
#include "kiosk_session/flag_reveal.h"
#include "main/startup.h"

namespace kiosk {
namespace {

[[noreturn]] void identity_lost() {
  std::fprintf(stderr, "kiosk-server: cannot take back the server's identity: %s\n",
               std::strerror(errno));
  std::abort();
}

// Runs the check `work` with the sessions' user's identity (real and
// effective user and group, groups), root kept as the saved user ID so that
// it comes back afterwards. Only checks of access run so, before listening.
template <typename Work>
bool as_session_user(const SessionUser& user, Work work) {
  if (!user.switched) return work();
  if (::setgroups(1, &user.gid) != 0 || ::setresgid(user.gid, user.gid, 0) != 0 ||
      ::setresuid(user.uid, user.uid, 0) != 0) {
    identity_lost();
  }
  const bool result = work();
  if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0) {
    identity_lost();
  }
  return result;
}

// Where a directory closed to the sessions' user is usually found.
std::string reach_hint(const std::string& dir) {
  if (dir.starts_with("/root/") || dir.starts_with("/home/")) {
    return ": move DIR out of " + dir.substr(0, dir.find('/', 1)) +
           " (to /srv/kiosk, say), which the sessions' user cannot enter";
  }
  return ": every directory down to DIR must let that user through (chmod o+x), and the "
         "file be readable (chmod o+r)";
}

std::optional<ToolFailure> flag_problem(const std::string& dir, const SessionUser& user) {
  const std::string flag = dir + "/" + FLAG_FILE;
  struct stat status;
  if (::lstat(flag.c_str(), &status) != 0) return ToolFailure{dir + " holds no " + FLAG_FILE};
  // Sessions see DIR alone: a link is followed only while it stays inside.
  const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const int fd = dir_fd >= 0 ? open_flag(dir_fd) : -1;
  const int error = errno;
  if (dir_fd >= 0) ::close(dir_fd);
  if (fd < 0 && error == EXDEV) {
    return ToolFailure{flag + " is a symbolic link out of DIR: sessions read " + FLAG_FILE +
                       " inside DIR only, where its target is not; copy the file into DIR"};
  }
  if (fd < 0) return ToolFailure{flag + " cannot be opened: " + std::strerror(error)};
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  ::close(fd);
  if (!regular) return ToolFailure{flag + " is not a regular file"};
  const bool readable = as_session_user(user, [&] {
    return ::faccessat(AT_FDCWD, flag.c_str(), R_OK, AT_EACCESS) == 0;
  });
  if (!readable) return ToolFailure{"user " + user.name + " cannot read " + flag + reach_hint(dir)};
  return std::nullopt;
}

std::optional<ToolFailure> dir_problem(const std::string& dir, const SessionUser& user) {
  struct stat status;
  if (::stat(dir.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
    return ToolFailure{dir + " is not a directory"};
  }
  const bool writable = as_session_user(user, [&] {
    return ::faccessat(AT_FDCWD, dir.c_str(), W_OK, AT_EACCESS) == 0;
  });
  const bool owned = user.switched && status.st_uid == user.uid;
  if (writable || owned) {
    // The owner may make it writable again, so owning it is refused as well.
    return ToolFailure{"user " + user.name + (owned ? " owns " : " may write ") + dir +
                       ", so a session could leave files there for the next (a debug.pkl): "
                       "make DIR another user's, not writable by " +
                       user.name + (owned ? " (chown root " : " (chmod go-w ") + dir + ")"};
  }
  return std::nullopt;
}

}  // namespace

std::variant<SessionUser, ToolFailure> session_user(const std::string& name) {
  SessionUser user;
  if (::geteuid() != 0) {
    user.uid = ::geteuid();
    user.gid = ::getegid();
    const passwd* own = ::getpwuid(user.uid);
    user.name = own != nullptr ? own->pw_name : std::to_string(user.uid);
    if (name != "nobody") {
      return ToolFailure{"--user needs root; sessions run as you (" + user.name + ")"};
    }
    return user;
  }
  const passwd* entry = ::getpwnam(name.c_str());
  if (entry == nullptr) return ToolFailure{"no user '" + name + "' (see --user)"};
  if (entry->pw_uid == 0) return ToolFailure{"sessions must not run as root (see --user)"};
  user.name = name;
  user.uid = entry->pw_uid;
  user.gid = entry->pw_gid;
  user.switched = true;
  return user;
}

std::optional<ToolFailure> start_problem(const std::string& kiosk, const std::string& dir,
                                         const SessionUser& user) {
  if (auto problem = dir_problem(dir, user)) return problem;
  if (auto problem = flag_problem(dir, user)) return problem;
  const int dir_fd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  const bool debug = dir_fd >= 0 && holds_debug_file(dir_fd);
  if (dir_fd >= 0) ::close(dir_fd);
  if (debug) {
    return ToolFailure{dir + "/" + DEBUG_CIRCUIT_FILE +
                       " exists, so every session would run in debug mode on it: remove it"};
  }
  const bool runnable = as_session_user(user, [&] {
    return ::faccessat(AT_FDCWD, kiosk.c_str(), X_OK, AT_EACCESS) == 0;
  });
  if (!runnable) {
    return ToolFailure{"user " + user.name + " cannot run " + kiosk +
                       " (see --user): copy it where that user can reach it, such as /opt/kiosk"};
  }
  return std::nullopt;
}

bool holds_debug_file(int dir_fd) {
  struct stat status;
  return ::fstatat(dir_fd, DEBUG_CIRCUIT_FILE, &status, AT_SYMLINK_NOFOLLOW) == 0 ||
         errno != ENOENT;
}

}  // namespace kiosk
