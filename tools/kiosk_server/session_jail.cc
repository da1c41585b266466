#include "kiosk_server/session_jail.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "kiosk_session/session_probe.h"

namespace kiosk {
namespace {

[[noreturn]] void identity_lost() {
  std::fprintf(stderr, "kiosk-server: cannot take back the server's identity: %s\n",
               std::strerror(errno));
  std::abort();
}

// In a runner: the sessions' user for good, real, effective and saved.
bool become_user(const SessionUser& user) {
  if (!user.switched) return true;
  return ::setgroups(1, &user.gid) == 0 && ::setresgid(user.gid, user.gid, user.gid) == 0 &&
         ::setresuid(user.uid, user.uid, user.uid) == 0;
}

// Closes every descriptor from 3 but those in `keep`.
void close_all_but(std::initializer_list<int> keep) {
  std::vector<int> kept(keep);
  std::sort(kept.begin(), kept.end());
  unsigned from = 3;
  for (int fd : kept) {
    if (static_cast<unsigned>(fd) > from) ::close_range(from, static_cast<unsigned>(fd) - 1, 0);
    from = std::max(from, static_cast<unsigned>(fd) + 1);
  }
  ::close_range(from, ~0U, 0);
}

// The runner of a kiosk without namespaces: its parent, as the sessions'
// user, so that whatever the kiosk leaves running comes back to it to end,
// never to the server.
[[noreturn]] void run_kiosk(const char* kiosk, const char* dir, int in, int out, int err,
                            const SessionLimits& limits, const SessionUser& user, int control,
                            int result) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  close_all_but({in, out, err, control, result});
  if (!become_user(user)) ::_exit(127);
  ::signal(SIGPIPE, SIG_DFL);
  auto child = KioskChild::start(kiosk, dir, in, out, err, limits, nullptr);
  ::close(in);
  ::close(out);
  ::close(err);
  if (!child) ::_exit(127);
  pollfd watched[2] = {{child->process_fd(), POLLIN, 0}, {control, POLLIN, 0}};
  for (;;) {
    if (::poll(watched, 2, -1) < 0 && errno != EINTR) break;
    if (watched[0].revents != 0) break;
    if (watched[1].revents != 0) {
      char why = 0;
      const bool asked = ::read(control, &why, 1) == 1;
      child->time_out(asked && why == 'i');
      watched[1].fd = -1;
    }
  }
  const ChildEnd end = child->wait(Clock::now() + std::chrono::seconds(limits.seconds));
  [[maybe_unused]] ssize_t written = ::write(result, &end, sizeof end);
  ::_exit(0);
}

}  // namespace

bool borrow_identity(const SessionUser& user) {
  if (!user.switched) return false;
  if (::setgroups(1, &user.gid) != 0 || ::setresgid(user.gid, user.gid, 0) != 0 ||
      ::setresuid(user.uid, user.uid, 0) != 0) {
    identity_lost();
  }
  // A change of user makes the process undumpable, its /proc files root's;
  // a kiosk's first process must write its own user namespace's maps there.
  // Nothing of the user's can attach meanwhile: the saved user is still root.
  ::prctl(PR_SET_DUMPABLE, 1);
  return true;
}

void return_identity(const SessionUser& user) {
  (void)user;
  if (::setresuid(0, 0, 0) != 0 || ::setresgid(0, 0, 0) != 0 || ::setgroups(0, nullptr) != 0) {
    identity_lost();
  }
}

RunningKiosk::RunningKiosk(RunningKiosk&& other) noexcept
    : child_(std::move(other.child_)),
      runner_(other.runner_),
      runner_fd_(other.runner_fd_),
      control_(other.control_),
      result_(other.result_),
      timed_out_(other.timed_out_),
      idle_(other.idle_) {
  other.child_.reset();
  other.runner_ = -1;
  other.runner_fd_ = other.control_ = other.result_ = -1;
}

RunningKiosk::~RunningKiosk() {
  if (runner_ > 0) {
    ::kill(runner_, SIGKILL);  // its kiosk dies with it
    ::waitpid(runner_, nullptr, 0);
  }
  for (int fd : {runner_fd_, control_, result_}) {
    if (fd >= 0) ::close(fd);
  }
}

void RunningKiosk::time_out(bool idle) {
  timed_out_ = true;
  idle_ = idle;
  if (child_) return child_->time_out(idle);
  const char why = idle ? 'i' : 't';
  [[maybe_unused]] ssize_t written = ::write(control_, &why, 1);
}

ChildEnd RunningKiosk::collect() {
  if (child_) return child_->wait(Clock::now());
  ChildEnd end;
  int status = 0;
  while (::waitpid(runner_, &status, 0) < 0 && errno == EINTR) {
  }
  runner_ = -1;
  if (::read(result_, &end, sizeof end) != static_cast<ssize_t>(sizeof end)) {
    end = ChildEnd{};
    end.wait_status = status;
  }
  end.timed_out = end.timed_out || timed_out_;
  end.idle = end.idle || idle_;
  return end;
}

std::variant<SessionJail, std::string> SessionJail::make(const std::string& kiosk,
                                                         const std::string& dir,
                                                         const SessionLimits& limits,
                                                         const SessionUser& user) {
  SessionJail jail;
  jail.kiosk_ = kiosk;
  jail.dir_ = dir;
  jail.limits_ = limits;
  jail.user_ = user;
  if (limits.sandbox) {
    // Planned once: every session enters the same root.
    jail.plan_ = plan_sandbox(kiosk.c_str(), dir.c_str());
    if (!jail.plan_) return std::string("cannot plan the sessions' sandbox");
  }
  return jail;
}

std::optional<RunningKiosk> SessionJail::start(int in, int out, int err) const {
  if (!plan_) return start_runner(in, out, err);
  auto child = as_session_user(user_, [&] {
    return KioskChild::start(kiosk_.c_str(), dir_.c_str(), in, out, err, limits_, &*plan_);
  });
  if (!child) return std::nullopt;
  return RunningKiosk(std::move(*child));
}

std::optional<RunningKiosk> SessionJail::start_runner(int in, int out, int err) const {
  int control[2], result[2];
  if (::pipe2(control, O_CLOEXEC) != 0) return std::nullopt;
  if (::pipe2(result, O_CLOEXEC) != 0) {
    ::close(control[0]);
    ::close(control[1]);
    return std::nullopt;
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    run_kiosk(kiosk_.c_str(), dir_.c_str(), in, out, err, limits_, user_, control[0], result[1]);
  }
  ::close(control[0]);
  ::close(result[1]);
  const int pidfd = pid > 0 ? static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)) : -1;
  if (pidfd < 0) {
    if (pid > 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
    ::close(control[1]);
    ::close(result[0]);
    return std::nullopt;
  }
  return RunningKiosk(pid, pidfd, control[1], result[0]);
}

int SessionJail::probe() const {
  return as_session_user(user_, [&] { return probe_command(kiosk_.c_str(), limits_, dir_.c_str()); });
}

std::string SessionJail::isolation() const {
  std::string who = user_.switched ? "as user " + user_.name : "as the server's own user";
  if (plan_) {
    return "each kiosk in namespaces of its own (user, mount, PID, UTS), read-only root, "
           "system-call filter, no network, " + who;
  }
  return "no sandbox, " + who;
}

}  // namespace kiosk
