#include "kiosk_child.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "landlock.h"
#include "loaded_files.h"
#include "syscall_filter.h"

namespace kiosk {

bool ChildEnd::answered() const {
  return !timed_out && WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0;
}

std::string ChildEnd::outcome(const SessionLimits& limits) const {
  if (idle) return "player idle for " + std::to_string(limits.idle_seconds) + " s";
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

namespace {

// The kiosk's whole environment: nothing of the deployer's reaches it.
char* const ENVIRONMENT[] = {const_cast<char*>("PATH=/usr/bin:/bin"), nullptr};

// The user a root starter runs kiosks as when it is given none.
constexpr uid_t NOBODY = 65534;

// Landlock's rules for `kiosk` run in `dir` (nullptr: here), where the
// kernel offers what they need.
std::optional<LandlockRules> landlock_for(const char* kiosk, const char* dir) {
  char here[4096];
  if (dir == nullptr && ::getcwd(here, sizeof here) == nullptr) return std::nullopt;
  auto files = loaded_files(kiosk);
  if (!std::holds_alternative<std::vector<std::string>>(files)) return std::nullopt;
  auto rules = LandlockRules::make(std::get<std::vector<std::string>>(files), dir ? dir : here);
  if (!std::holds_alternative<LandlockRules>(rules)) return std::nullopt;
  return std::move(std::get<LandlockRules>(rules));
}

// The user and group a session runs as, with no supplementary groups.
bool become_user(const KioskUser& user) {
  return ::setgroups(0, nullptr) == 0 && ::setgid(user.gid) == 0 && ::setuid(user.uid) == 0;
}

[[noreturn]] void refuse(const char* what) {
  std::fprintf(stderr, "kiosk-session: cannot %s: %s\n", what, std::strerror(errno));
  ::_exit(126);
}

// In the new process: its user, descriptors 0-2 and no other, the limits,
// the rules and the filter, then exec.
[[noreturn]] void become_kiosk(const char* kiosk, const char* dir, int in, int out, int err,
                               const SessionLimits& limits, const Confinement& confinement) {
  ::setpgid(0, 0);
  ::signal(SIGPIPE, SIG_DFL);
  if (::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0) ::_exit(127);
  // A ruleset kept past the descriptors' closing: it may lie at 0 to 2 no
  // more, since those are the kiosk's now.
  const int landlock =
      confinement.landlock < 0 ? -1 : ::fcntl(confinement.landlock, F_DUPFD_CLOEXEC, 3);
  ::close_range(3, landlock < 0 ? ~0U : static_cast<unsigned>(landlock) - 1, 0);
  if (landlock >= 0) ::close_range(static_cast<unsigned>(landlock) + 1, ~0U, 0);
  if (dir != nullptr && ::chdir(dir) != 0) ::_exit(127);
  if (confinement.user && !become_user(*confinement.user)) refuse("run the kiosk as its user");
  impose_session_limits(limits);
  // No process beside itself: counted per user, which is the session's own
  // when its starter is root. (A sanitized kiosk's runtime makes threads.)
  const rlimit one_process{1, 1};
  if (confinement.filter) ::setrlimit(RLIMIT_NPROC, &one_process);
  // Its memory is no business of another process of its user's.
  ::prctl(PR_SET_DUMPABLE, 0);
  if (confinement.root != nullptr) drop_capabilities();
  if (landlock >= 0 && !restrict_kiosk(landlock)) refuse("confine the kiosk with Landlock");
  if (landlock >= 0) ::close(landlock);
  if (confinement.filter && !install_syscall_filter()) refuse("filter the kiosk's system calls");
  char* const argv[] = {const_cast<char*>(kiosk), nullptr};
  ::execve(kiosk, argv, ENVIRONMENT);
  std::fprintf(stderr, "kiosk-session: cannot run %s: %s\n", kiosk, std::strerror(errno));
  ::_exit(127);
}

// The first process of the sandbox's namespaces: enters the new root,
// starts the kiosk, and once it has ended passes its wait status on and
// exits, which ends whatever else is left in the namespaces.
[[noreturn]] void sandbox_init(const Confinement& confinement, const RootEntry& entry,
                               const char* kiosk, int in, int out, int err, int status,
                               const SessionLimits& limits) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  pollfd runner{status, 0, 0};
  if (::poll(&runner, 1, 0) != 0 && (runner.revents & POLLERR) != 0) ::_exit(127);  // gone
  ::setpgid(0, 0);
  if (auto problem = confinement.root->enter(entry)) {
    const std::string line = "kiosk-session: cannot set up the sandbox: " + *problem + "\n";
    [[maybe_unused]] ssize_t written = ::write(err, line.data(), line.size());
    ::_exit(126);
  }
  // Its memory, environment included, is no business of the kiosk's.
  ::prctl(PR_SET_DUMPABLE, 0);
  const pid_t pid = ::fork();
  if (pid == 0) become_kiosk(kiosk, nullptr, in, out, err, limits, confinement);
  if (status > 0) ::close_range(0, static_cast<unsigned>(status) - 1, 0);
  ::close_range(static_cast<unsigned>(status) + 1, ~0U, 0);
  if (pid < 0) ::_exit(127);
  int wait_status = 0;
  while (::waitpid(pid, &wait_status, 0) < 0 && errno == EINTR) {
  }
  [[maybe_unused]] ssize_t written = ::write(status, &wait_status, sizeof wait_status);
  ::_exit(0);
}

// Without a sandbox: ends every process the kiosk left behind, which has
// come back to this process as its child. A sandbox's end ends them all.
void end_leftovers() {
  const std::string list = "/proc/self/task/" + std::to_string(::gettid()) + "/children";
  for (int round = 0; round < 64; ++round) {
    std::string text(4096, '\0');
    const int fd = ::open(list.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    const ssize_t n = ::read(fd, text.data(), text.size());
    ::close(fd);
    if (n <= 0) return;
    text.resize(static_cast<size_t>(n));
    size_t at = 0;
    while (at < text.size()) {
      const pid_t child = static_cast<pid_t>(std::strtol(text.c_str() + at, nullptr, 10));
      if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
      }
      at = std::min(text.find(' ', at), text.size()) + 1;
    }
  }
}

}  // namespace

namespace {

void report_refused_namespaces(int error, bool user_namespace) {
  std::fprintf(stderr,
               "kiosk-session: cannot start the kiosk in namespaces of its own: %s (%s; "
               "--no-sandbox runs without it)\n",
               std::strerror(error), namespaces_refused(error, user_namespace).c_str());
}

}  // namespace

std::optional<KioskChild> KioskChild::start(const char* kiosk, const char* dir, int in, int out,
                                            int err, const SessionLimits& limits,
                                            const Confinement& confinement) {
  const pid_t parent = ::getpid();
  int status[2] = {-1, -1};
  int pidfd = -1;
  pid_t pid;
  if (confinement.root != nullptr) {
    if (::pipe2(status, O_CLOEXEC) != 0) {
      std::fprintf(stderr, "kiosk-session: cannot make a pipe: %s\n", std::strerror(errno));
      return std::nullopt;
    }
    RootEntry entry;
    entry.user_namespace = confinement.user_namespace;
    entry.outer_uid = ::geteuid();
    entry.outer_gid = ::getegid();
    entry.session_uid = confinement.user ? confinement.user->uid : entry.outer_uid;
    entry.session_gid = confinement.user ? confinement.user->gid : entry.outer_gid;
    entry.network = confinement.network;
    entry.mounts = confinement.mounts;
    pid = clone_into_namespaces(entry, &pidfd);
    if (pid == 0) {
      ::close(status[0]);
      sandbox_init(confinement, entry, kiosk, in, out, err, status[1], limits);
    }
    ::close(status[1]);
    if (pid < 0) report_refused_namespaces(errno, confinement.user_namespace);
  } else {
    // Whatever the kiosk leaves running comes back to this process to end.
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(127);
      become_kiosk(kiosk, dir, in, out, err, limits, confinement);
    }
    if (pid < 0) {
      std::fprintf(stderr, "kiosk-session: cannot start a process: %s\n", std::strerror(errno));
    }
  }
  if (pid < 0) {
    if (status[0] >= 0) ::close(status[0]);
    return std::nullopt;
  }
  if (pidfd < 0) pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    std::fprintf(stderr, "kiosk-session: cannot watch the kiosk: %s\n", std::strerror(errno));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    if (status[0] >= 0) ::close(status[0]);
    return std::nullopt;
  }
  KioskChild child(pid, pidfd, status[0]);
  child.lease_ = confinement.lease;
  // A filtered kiosk can make no process, so none can be left.
  child.reap_leftovers_ = confinement.reap_leftovers && !confinement.filter;
  return child;
}

std::optional<KioskChild> KioskChild::start(const char* kiosk, const char* dir, int in, int out,
                                            int err, const SessionLimits& limits,
                                            const SandboxPlan* sandbox) {
  Confinement confinement;
  confinement.root = sandbox;
  const bool root = ::geteuid() == 0;
  confinement.user_namespace = !root;
  if (root) confinement.user = KioskUser{NOBODY, NOBODY};
  const bool unconfined = sandbox == nullptr && SANITIZED_BUILD;
  const std::optional<LandlockRules> rules =
      sandbox == nullptr && !unconfined ? landlock_for(kiosk, dir) : std::nullopt;
  if (rules) confinement.landlock = rules->fd();
  confinement.filter = !unconfined;
  return start(kiosk, dir, in, out, err, limits, confinement);
}

KioskChild::KioskChild(KioskChild&& other) noexcept
    : pid_(other.pid_),
      pidfd_(other.pidfd_),
      status_fd_(other.status_fd_),
      lease_(std::move(other.lease_)),
      reap_leftovers_(other.reap_leftovers_),
      timed_out_(other.timed_out_),
      idle_(other.idle_) {
  other.pid_ = -1;
  other.pidfd_ = -1;
  other.status_fd_ = -1;
}

KioskChild::~KioskChild() {
  if (pid_ > 0) {  // never collected: end it rather than leave a zombie
    kill_all();
    ::waitpid(pid_, nullptr, 0);
  }
  if (pidfd_ >= 0) ::close(pidfd_);
  if (status_fd_ >= 0) ::close(status_fd_);
}

void KioskChild::kill_all() {
  if (pid_ <= 0) return;
  ::kill(-pid_, SIGKILL);
  ::kill(pid_, SIGKILL);  // in case it died before joining its group
}

void KioskChild::time_out(bool idle) {
  timed_out_ = true;
  idle_ = idle;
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
  end.idle = idle_;
  rusage usage{};
  while (::wait4(pid_, &end.wait_status, 0, &usage) < 0 && errno == EINTR) {
  }
  end.peak_kb = usage.ru_maxrss;
  if (status_fd_ < 0 && reap_leftovers_) end_leftovers();
  // In a sandbox, the kiosk's own status, once its first process passed it on.
  int kiosk_status = 0;
  if (status_fd_ >= 0 && ::read(status_fd_, &kiosk_status, sizeof kiosk_status) ==
                             static_cast<ssize_t>(sizeof kiosk_status)) {
    end.wait_status = kiosk_status;
  }
  pid_ = -1;
  lease_.reset();
  return end;
}

}  // namespace kiosk
