#include "kiosk_child.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace kiosk {

bool ChildEnd::answered() const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildEnd::outcome(const SessionLimits& limits) const {
  if (timed_out) return "ran out of time (" + std::to_string(limits.seconds) + " s)";
  if (WIFSIGNALED(wait_status)) {
    const int number = WTERMSIG(wait_status);
    return "killed by signal " + std::to_string(number) + " (" + ::strsignal(number) + ")";
  }
  return "status " + std::to_string(WEXITSTATUS(wait_status));
}

int poll_timeout(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
  return static_cast<int>(std::clamp<long long>(left.count(), 0, 1 << 30));
}

std::optional<KioskChild> KioskChild::start(const char* kiosk, const char* dir, int in, int out,
                                            int err, const SessionLimits& limits) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    std::fprintf(stderr, "kiosk-session: cannot start a process: %s\n", std::strerror(errno));
    return std::nullopt;
  }
  if (pid == 0) {
    ::setpgid(0, 0);
    ::signal(SIGPIPE, SIG_DFL);
    if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
    if (dir != nullptr && ::chdir(dir) != 0) ::_exit(127);
    impose_session_limits(limits);
    char* const argv[] = {const_cast<char*>(kiosk), nullptr};
    ::execv(kiosk, argv);
    std::fprintf(stderr, "kiosk-session: cannot run %s: %s\n", kiosk, std::strerror(errno));
    ::_exit(127);
  }
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    std::fprintf(stderr, "kiosk-session: cannot watch the kiosk: %s\n", std::strerror(errno));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return std::nullopt;
  }
  return KioskChild(pid, pidfd);
}

KioskChild::KioskChild(KioskChild&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), timed_out_(other.timed_out_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
}

KioskChild::~KioskChild() {
  if (pid_ > 0) {  // never collected: end it rather than leave a zombie
    kill_all();
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
}

void KioskChild::kill_all() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it died before joining its group
}

void KioskChild::time_out() {
  timed_out_ = true;
  kill_all();
}

ChildEnd KioskChild::wait(Clock::time_point deadline) {
  pollfd ended{pidfd_, POLLIN, 0};
  for (;;) {
    const int ready = ::poll(&ended, 1, poll_timeout(deadline));
    if (ready > 0) break;
    if (ready < 0 && errno == EINTR) continue;
    if (Clock::now() >= deadline) {
      time_out();
      break;
    }
  }
  // Nothing of the group outlives its session; the ended kiosk is still a
  // zombie here, so its number cannot have been reused.
  kill_all();
  ChildEnd end;
  end.timed_out = timed_out_;
  rusage usage{};
  while (::wait4(pid_, &end.wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  end.peak_kb = usage.ru_maxrss;
  pid_ = -1;
  return end;
}

}  // namespace kiosk
