#include "sandbox.h"

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/securebits.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "loaded_files.h"

namespace kiosk {
namespace {

// Where the new root is built: any directory serves, since every source is
// held open and the mount is the sandbox's own; /tmp, or in an image
// without one the kiosk's own directory.
std::string stage_for(const std::string& kiosk) {
  struct stat status;
  if (::stat("/tmp", &status) == 0 && S_ISDIR(status.st_mode)) return "/tmp";
  return kiosk.substr(0, kiosk.rfind('/'));
}
constexpr int MOST_LINKS = 40;
// The private /tmp: room for a scratch file, never for a flood.
constexpr const char* PRIVATE_TMP = "size=1m,nr_inodes=64,mode=0700";

// Reads errno, so it has to be called right after the failing call, before another can overwrite
// it.
std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

// Writes to a file that must already exist: without O_CREAT a missing /proc entry is a failure,
// not a new file.
bool write_file(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // The text goes out in a single write, since the kernel accepts a uid_map or gid_map only once
  // and whole; a short write counts as failure.
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

// `path`'s components, "." and ".." resolved lexically.
std::vector<std::string> components(const std::string& path) {
  std::vector<std::string> parts;
  size_t begin = 0;
  // The <= allows one last round at begin == size, where substr is still valid and gives an empty
  // part. "/a/../b/" yields "", "a", "..", "b", "" and so ends as {"b"}.
  while (begin <= path.size()) {
    const size_t end = std::min(path.find('/', begin), path.size());
    const std::string part = path.substr(begin, end - begin);
    if (part == "..") {
      // At the root ".." stays at the root, as it does for the kernel.
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    begin = end + 1;
  }
  return parts;
}

// The flags a read-only bind of `fd`'s mount must keep: a mount made in
// another user namespace keeps them locked.
unsigned long kept_flags(int fd) {
  struct statvfs status;
  // With no flags known the remount asks for none of them, and the kernel then refuses it if one
  // was locked.
  if (::fstatvfs(fd, &status) != 0) return 0;
  unsigned long flags = 0;
  // MS_NOSUID and MS_NODEV are not looked up here because bind_read_only sets them on every mount.
  if (status.f_flag & ST_NOEXEC) flags |= MS_NOEXEC;
  if (status.f_flag & ST_NOATIME) flags |= MS_NOATIME;
  if (status.f_flag & ST_NODIRATIME) flags |= MS_NODIRATIME;
  if (status.f_flag & ST_RELATIME) flags |= MS_RELATIME;
  return flags;
}

std::optional<std::string> bind_read_only(const RootStep& step, int source, const std::string& at) {
  const std::string path = "/proc/self/fd/" + std::to_string(source);
  // Recursive: a flag mounted on its own inside DIR (as a container's
  // volume is) comes along.
  if (::mount(path.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0) {
    return failed("cannot bind " + step.path);
  }
  const unsigned long flags =
      MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV | kept_flags(source);
  if (::mount(nullptr, at.c_str(), nullptr, flags, nullptr) != 0) {
    return failed("cannot make " + step.path + " read-only");
  }
  return std::nullopt;
}

std::optional<std::string> build(const RootStep& step, int source, const std::string& stage) {
  const std::string at = stage + step.path;
  switch (step.kind) {
    case RootStep::Directory:
      if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return failed("cannot make " + at);
      return std::nullopt;
    case RootStep::Symlink:
      if (::symlink(step.target.c_str(), at.c_str()) != 0 && errno != EEXIST) {
        return failed("cannot link " + step.path);
      }
      return std::nullopt;
    case RootStep::BindFile: {
      const int fd = ::open(at.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0) return failed("cannot make " + at);
      ::close(fd);
      return bind_read_only(step, source, at);
    }
    case RootStep::BindDirectory:
      if (::mkdir(at.c_str(), 0755) != 0 && errno != EEXIST) return failed("cannot make " + at);
      return bind_read_only(step, source, at);
  }
  return std::nullopt;
}

}  // namespace

uint64_t sandbox_namespaces(const RootEntry& entry) {
  uint64_t own = CLONE_NEWPID | CLONE_NEWUTS | CLONE_NEWIPC;
  if (entry.network < 0) own |= CLONE_NEWNET;
  if (entry.mounts < 0) own |= CLONE_NEWNS;
  return entry.user_namespace ? own | CLONE_NEWUSER : own;
}

std::variant<SandboxPlan, ToolFailure> SandboxPlan::make(const std::string& kiosk,
                                                         const std::string& dir) {
  SandboxPlan plan;
  plan.dir_ = dir;
  plan.steps_.push_back({RootStep::Directory, "/tmp", ""});
  auto files = loaded_files(kiosk);
  if (auto* failure = std::get_if<ToolFailure>(&files)) return std::move(*failure);
  plan.executables_ = std::move(std::get<std::vector<std::string>>(files));
  for (const std::string& file : plan.executables_) {
    if (auto problem = plan.add(file, false, 0)) return ToolFailure{std::move(*problem)};
  }
  if (auto problem = plan.add(dir, true, 0)) return ToolFailure{std::move(*problem)};
  return plan;
}

// Each directory on the way, each symbolic link as it stands (followed to
// its target in turn), then the file or directory itself, bound.
std::optional<std::string> SandboxPlan::add(const std::string& path, bool directory, int depth) {
  if (depth > MOST_LINKS) return "too many symbolic links on the way to " + path;
  const std::vector<std::string> parts = components(path);
  std::string prefix;
  for (size_t i = 0; i < parts.size(); ++i) {
    prefix += "/" + parts[i];
    struct stat status;
    // lstat rather than stat, so that a link is seen as a link and can be recreated in the new
    // root.
    if (::lstat(prefix.c_str(), &status) != 0) return failed("cannot find " + prefix);
    const bool last = i + 1 == parts.size();
    if (S_ISLNK(status.st_mode)) {
      char text[4096];
      // readlink writes no terminator, so the length comes from its result.
      const ssize_t n = ::readlink(prefix.c_str(), text, sizeof text - 1);
      if (n <= 0) return failed("cannot read the link " + prefix);
      const std::string target(text, static_cast<size_t>(n));
      if (!planned(prefix)) steps_.push_back({RootStep::Symlink, prefix, target});
      std::string rest;
      for (size_t j = i + 1; j < parts.size(); ++j) rest += "/" + parts[j];
      // A relative target starts from the link's own directory. With /lib -> usr/lib,
      // "/lib/libc.so.6" gives the base "", and the walk starts again on "/usr/lib/libc.so.6". No
      // directory in the base is itself a link, since an earlier link would already have returned
      // from here.
      const std::string base = prefix.substr(0, prefix.rfind('/'));
      return add((target[0] == '/' ? target : base + "/" + target) + rest, directory, depth + 1);
    }
    if (!last) {
      if (!S_ISDIR(status.st_mode)) return prefix + " is not a directory";
      if (!planned(prefix)) steps_.push_back({RootStep::Directory, prefix, ""});
      continue;
    }
    // The last component must be of the kind asked for; a device, FIFO or socket is refused in
    // either case.
    if (directory ? !S_ISDIR(status.st_mode) : !S_ISREG(status.st_mode)) {
      return prefix + (directory ? " is not a directory" : " is not a regular file");
    }
    if (!planned(prefix)) {
      steps_.push_back({directory ? RootStep::BindDirectory : RootStep::BindFile, prefix, ""});
    }
  }
  return std::nullopt;
}

// Keeps parents shared by several files, such as /usr/lib for two libraries, to one step.
bool SandboxPlan::planned(const std::string& path) const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [&](const RootStep& step) { return step.path == path; });
}

std::vector<std::string> SandboxPlan::executables() const { return executables_; }

bool SandboxPlan::under_tmp() const {
  return std::any_of(steps_.begin(), steps_.end(),
                     [](const RootStep& step) { return step.path.starts_with("/tmp/"); });
}

// A user namespace's own limit, never the host's: no namespace nested
// inside, since a new user namespace would hand the kiosk every capability
// there.
static std::optional<std::string> map_user(const RootEntry& entry) {
  const std::string uid = std::to_string(entry.outer_uid);
  const std::string gid = std::to_string(entry.outer_gid);
  if (!write_file("/proc/self/setgroups", "deny") ||
      !write_file("/proc/self/uid_map", uid + " " + uid + " 1") ||
      !write_file("/proc/self/gid_map", gid + " " + gid + " 1")) {
    return failed("cannot map the user into its namespace");
  }
  // A container mounts /proc/sys read-only: there the filter alone (no
  // clone, clone3 or unshare) keeps the kiosk from nesting one.
  if (!write_file("/proc/sys/user/max_user_namespaces", "0") && errno != EROFS) {
    return failed("cannot forbid nested user namespaces");
  }
  return std::nullopt;
}

std::optional<std::string> SandboxPlan::enter(const RootEntry& entry) const {
  if (entry.user_namespace) {
    if (auto problem = map_user(entry)) return problem;
  }
  if (entry.network >= 0 && ::setns(entry.network, CLONE_NEWNET) != 0) {
    return failed("cannot join the sessions' network namespace");
  }
  return entry.mounts >= 0 ? copy_template(entry) : build_root(entry);
}

// The template's mounts, copied into a namespace of this process's own,
// with a private /tmp of the session's.
std::optional<std::string> SandboxPlan::copy_template(const RootEntry& entry) const {
  if (::setns(entry.mounts, CLONE_NEWNS) != 0 || ::unshare(CLONE_NEWNS) != 0) {
    return failed("cannot copy the sessions' root");
  }
  const std::string tmp = std::string(PRIVATE_TMP) + ",uid=" + std::to_string(entry.session_uid) +
                          ",gid=" + std::to_string(entry.session_gid);
  if (::mount("tmpfs", "/tmp", "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, tmp.c_str()) != 0) {
    return failed("cannot mount the private /tmp");
  }
  if (::chdir(dir_.c_str()) != 0) return failed("cannot enter " + dir_);
  return std::nullopt;
}

std::optional<std::string> SandboxPlan::build_root(const RootEntry& entry) const {
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return failed("cannot make the mounts private");
  }
  // The sources, opened in this namespace's copy of the host's mounts before
  // the stage hides anything.
  std::vector<int> sources(steps_.size(), -1);
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (steps_[i].kind != RootStep::BindFile && steps_[i].kind != RootStep::BindDirectory) continue;
    sources[i] = ::open(steps_[i].path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (sources[i] < 0) return failed("cannot open " + steps_[i].path);
  }
  const std::string stage = stage_for(executables_.front());
  if (::mount("tmpfs", stage.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0755") != 0) {
    return failed("cannot mount the root on " + stage);
  }
  const std::string tmp = std::string(PRIVATE_TMP) + ",uid=" + std::to_string(entry.session_uid) +
                          ",gid=" + std::to_string(entry.session_gid);
  for (size_t i = 0; i < steps_.size(); ++i) {
    if (auto problem = build(steps_[i], sources[i], stage)) return problem;
    if (i == 0 && ::mount("tmpfs", (stage + "/tmp").c_str(), "tmpfs",
                          MS_NOSUID | MS_NODEV | MS_NOEXEC, tmp.c_str()) != 0) {
      return failed("cannot mount the private /tmp");
    }
  }
  // The old root goes away under the new one.
  if (::chdir(stage.c_str()) != 0 || ::syscall(SYS_pivot_root, ".", ".") != 0 ||
      ::umount2(".", MNT_DETACH) != 0 || ::chdir("/") != 0) {
    return failed("cannot enter the new root");
  }
  if (::mount(nullptr, "/", nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
              nullptr) != 0) {
    return failed("cannot make the root read-only");
  }
  if (::chdir(dir_.c_str()) != 0) return failed("cannot enter " + dir_);
  return std::nullopt;
}

namespace {

// Lays out clone3's arguments as the kernel reads them.
struct CloneArgs {
  uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
};

// The setting that turns unprivileged user namespaces off, where one does.
std::string user_namespaces_refused() {
  const std::pair<const char*, const char*> switches[] = {
      {"/proc/sys/kernel/unprivileged_userns_clone", "0"},
      {"/proc/sys/user/max_user_namespaces", "0"},
      {"/proc/sys/kernel/apparmor_restrict_unprivileged_userns", "1"},
  };
  for (const auto& [path, off] : switches) {
    char value[32] = {};
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    const ssize_t n = ::read(fd, value, sizeof value - 1);
    ::close(fd);
    if (n > 0 && std::string(value, static_cast<size_t>(n)) == std::string(off) + "\n") {
      return std::string("unprivileged user namespaces are off here (") + (path + 10) + " is " +
             off + "): run the server as root, or turn them on";
    }
  }
  return "neither the kernel's switches nor a chroot explain it: a container's or a "
         "security module's policy forbids them";
}

}  // namespace

std::string namespaces_refused(int error, bool user_namespace) {
  if (error == ENOSYS) return "clone3 is refused: a container's system-call filter forbids it";
  struct stat root, init_root;
  if (::stat("/", &root) == 0 && ::stat("/proc/1/root/.", &init_root) == 0 &&
      (root.st_dev != init_root.st_dev || root.st_ino != init_root.st_ino)) {
    return "inside a chroot, which the kernel refuses them";
  }
  if (user_namespace) return user_namespaces_refused();
  return "as root: a container forbids them; see the README's settings for one";
}

pid_t clone_into_namespaces(const RootEntry& entry, int* pidfd) {
  CloneArgs args{};
  args.flags = sandbox_namespaces(entry) | CLONE_PIDFD;
  args.pidfd = reinterpret_cast<uint64_t>(pidfd);
  args.exit_signal = SIGCHLD;
  return static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
}

// A namespace of a child made for it, kept by its descriptor once the child
// is gone. `init` runs in the child first; the child waits to be killed.
int kept_namespace(uint64_t flag, const char* name, const SandboxPlan* plan) {
  int ready[2];
  if (::pipe2(ready, O_CLOEXEC) != 0) return -1;
  int pidfd = -1;
  CloneArgs args{};
  args.flags = flag | CLONE_PIDFD;
  args.pidfd = reinterpret_cast<uint64_t>(&pidfd);
  args.exit_signal = SIGCHLD;
  const pid_t pid = static_cast<pid_t>(::syscall(SYS_clone3, &args, sizeof args));
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const char built = plan == nullptr || !plan->enter(RootEntry{false}) ? 1 : 0;
    [[maybe_unused]] ssize_t n = ::write(ready[1], &built, 1);
    for (;;) ::pause();
  }
  const int error = errno;
  ::close(ready[1]);
  char built = 0;
  int fd = -1;
  if (pid > 0 && ::read(ready[0], &built, 1) == 1 && built == 1) {
    const std::string path = "/proc/" + std::to_string(pid) + "/ns/" + name;
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  }
  const int opened = fd >= 0 ? 0 : pid > 0 ? EPERM : error;
  ::close(ready[0]);
  if (pid > 0) {
    ::syscall(SYS_pidfd_send_signal, pidfd, SIGKILL, nullptr, 0);
    ::waitpid(pid, nullptr, 0);
    ::close(pidfd);
  }
  errno = opened;
  return fd;
}

int root_template(const SandboxPlan& plan) {
  if (plan.under_tmp()) {
    errno = EINVAL;
    return -1;
  }
  return kept_namespace(CLONE_NEWNS, "mnt", &plan);
}

int empty_network_namespace() { return kept_namespace(CLONE_NEWNET, "net", nullptr); }

std::optional<std::string> try_sandbox(const SandboxPlan& plan, const RootEntry& entry) {
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failed("cannot make a pipe");
  int pidfd = -1;
  const pid_t pid = clone_into_namespaces(entry, &pidfd);
  if (pid == 0) {
    ::close(report[0]);
    const auto problem = plan.enter(entry);
    if (problem) {
      [[maybe_unused]] ssize_t n = ::write(report[1], problem->data(), problem->size());
    }
    ::_exit(problem ? 1 : 0);
  }
  const int error = errno;
  ::close(report[1]);
  if (pid < 0) {
    ::close(report[0]);
    return std::string("cannot make namespaces for a session: ") + std::strerror(error) + " (" +
           namespaces_refused(error, entry.user_namespace) + ")";
  }
  char text[1024];
  const ssize_t n = ::read(report[0], text, sizeof text);
  ::close(report[0]);
  ::close(pidfd);
  ::waitpid(pid, nullptr, 0);
  if (n <= 0) return std::nullopt;
  return "cannot set up a session's root: " + std::string(text, static_cast<size_t>(n));
}

std::optional<SandboxPlan> plan_sandbox(const char* kiosk, const char* dir) {
  std::string where;
  if (dir != nullptr) {
    where = dir;
  } else {
    char cwd[4096];
    if (::getcwd(cwd, sizeof cwd) == nullptr) {
      std::fprintf(stderr, "kiosk-session: cannot tell the current directory: %s\n",
                   std::strerror(errno));
      return std::nullopt;
    }
    where = cwd;
  }
  auto plan = SandboxPlan::make(kiosk, where);
  if (auto* failure = std::get_if<ToolFailure>(&plan)) {
    std::fprintf(stderr, "kiosk-session: cannot plan the sandbox: %s\n", failure->message.c_str());
    return std::nullopt;
  }
  return std::move(std::get<SandboxPlan>(plan));
}

// The order matters: setting the secure bits needs CAP_SETPCAP, which the capset at the end takes
// away.
void drop_capabilities() {
  ::prctl(PR_SET_SECUREBITS,
          SECBIT_NOROOT | SECBIT_NOROOT_LOCKED | SECBIT_NO_SETUID_FIXUP |
              SECBIT_NO_SETUID_FIXUP_LOCKED | SECBIT_KEEP_CAPS_LOCKED |
              SECBIT_NO_CAP_AMBIENT_RAISE | SECBIT_NO_CAP_AMBIENT_RAISE_LOCKED,
          0, 0, 0);
  // No bounding set to trim: with no new privileges, no exec grants any.
  ::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0);
  // Pid 0 means the calling thread.
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 spreads the capabilities over two 32-bit words, one element each; the zeros clear
  // the effective, permitted and inheritable sets together.
  __user_cap_data_struct none[_LINUX_CAPABILITY_U32S_3] = {};
  ::syscall(SYS_capset, &header, none);
}

}  // namespace kiosk
