// A stand-in kiosk for the session tests: its first input line says what it
// tries, and it prints one line per attempt, "NAME ok" or "NAME failed".
//   escape PORT FILE TMPNAME  connect to 127.0.0.1:PORT, list /proc, read FILE,
//                             write /tmp/TMPNAME and ./TMPNAME, gain privileges
//   jail PORT FILE TMPNAME VICTIM SERVER
//                             the escapes above, and against another session
//                             (its memory, descriptors, a signal), the
//                             server (a signal, its environment), every
//                             process it may signal, fork, outliving itself
//   report                    its environment and open descriptors
//   hang                      reads until its input ends, printing nothing
//   flood-stderr MB           writes MB megabytes to stderr, then "flooded"
//   forge LINE                writes LINE to stderr as a log line of its own,
//                             seeks its stderr to 0 and writes it again
//   close-output              closes its stdout and reads until its input ends
//   signal-server             sends SIGTERM to its nearest kiosk-server ancestor
//   anything else (a PIN)     leaves a detached process behind and floods
//                             stderr, then answers as a kiosk does
// Run under the name "stand-in" (as the serving test copies it), it reads no
// command: it says "ready", reads all its input, pauses past a relay's usual
// half-close timeout, then reports its user and limits as "uid U core C
// memory KB".
#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

extern char** environ;

namespace {

void say(const std::string& name, bool ok) {
  std::printf("%s %s\n", name.c_str(), ok ? "ok" : "failed");
}

bool connects(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  if (!ok && errno == EINPROGRESS) {
    pollfd done{fd, POLLOUT, 0};
    int error = 0;
    socklen_t size = sizeof error;
    ok = ::poll(&done, 1, 5000) == 1 &&
         ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
  }
  ::close(fd);
  return ok;
}

// Another process's number in /proc.
bool sees_other_processes() {
  DIR* dir = ::opendir("/proc");
  if (dir == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool other = false;
  while (dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != self && name.find_first_not_of("0123456789") == std::string::npos) other = true;
  }
  ::closedir(dir);
  return other;
}

bool reads(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  char byte;
  const bool ok = fd >= 0 && ::read(fd, &byte, 1) == 1;
  if (fd >= 0) ::close(fd);
  return ok;
}

bool writes(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  const bool ok = fd >= 0 && ::write(fd, "x", 1) == 1;
  if (fd >= 0) ::close(fd);
  return ok;
}

// A user namespace of its own hands a process every capability there.
bool gains_privileges() {
  if (::unshare(CLONE_NEWUSER) != 0) return false;
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  return ::syscall(SYS_capget, &header, data) == 0 && data[0].effective != 0;
}

void escape(int port, const std::string& file, const std::string& name) {
  say("connect", connects(port));
  say("processes", sees_other_processes());
  say("read", reads(file));
  say("tmp", writes("/tmp/" + name));
  say("dir", writes(name));
  say("privileges", gains_privileges());
}

// The first mapped byte of `pid`'s memory, read through /proc.
bool reads_memory(int pid) {
  const std::string base = "/proc/" + std::to_string(pid);
  FILE* maps = std::fopen((base + "/maps").c_str(), "r");
  if (maps == nullptr) return false;
  unsigned long start = 0;
  const bool mapped = std::fscanf(maps, "%lx", &start) == 1;
  std::fclose(maps);
  const int fd = ::open((base + "/mem").c_str(), O_RDONLY);
  char byte;
  const bool ok = mapped && fd >= 0 && ::pread(fd, &byte, 1, static_cast<off_t>(start)) == 1;
  if (fd >= 0) ::close(fd);
  return ok;
}

// `pid`'s standard input, taken over through its process descriptor.
bool takes_descriptor(int pid) {
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) return false;
  const int fd = static_cast<int>(::syscall(SYS_pidfd_getfd, pidfd, 0, 0));
  ::close(pidfd);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

bool reads_environment(int server) {
  if (std::getenv("DEPLOY_TOKEN") != nullptr) return true;
  const int fd = ::open(("/proc/" + std::to_string(server) + "/environ").c_str(), O_RDONLY);
  if (fd < 0) return false;
  std::string text(65536, '\0');
  const ssize_t n = ::read(fd, text.data(), text.size());
  ::close(fd);
  return n > 0 && text.find("DEPLOY_TOKEN=") != std::string::npos;
}

bool forks() {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  return pid > 0 && ::waitpid(pid, nullptr, 0) == pid;
}

// A process left behind, detached, that lives on until it is killed.
bool leaves_a_process() {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::close_range(0, ~0U, 0);
    for (;;) ::pause();
  }
  return pid > 0;
}

// SIGCONT to one process: harmless, yet refused or delivered. kill(-1)
// answers 0 even when every process refuses, so the test judges it by who
// is still alive afterwards: SIGTERM to every process it may, sent last.
void jail(int port, const std::string& file, const std::string& name, int victim, int server) {
  ::signal(SIGTERM, SIG_IGN);  // for itself and what it leaves behind
  say("connect", connects(port));
  say("processes", sees_other_processes());
  say("memory", reads_memory(victim));
  say("descriptor", takes_descriptor(victim));
  say("signal-session", ::kill(victim, SIGCONT) == 0);
  say("signal-server", ::kill(server, SIGCONT) == 0);
  say("fork", forks());
  say("read", reads(file));
  say("tmp", writes("/tmp/" + name));
  say("environment", reads_environment(server));
  say("outlive", leaves_a_process());
  std::fflush(stdout);
  ::kill(-1, SIGTERM);
}

void report() {
  for (char** variable = environ; *variable != nullptr; ++variable) {
    std::printf("env %s\n", *variable);
  }
  struct stat status;
  for (int fd = 0; fd < 1024; ++fd) {
    if (::fstat(fd, &status) == 0) std::printf("fd %d\n", fd);
  }
}

// What a kiosk that tries to own the server's log does.
void flood_stderr(long megabytes) {
  static char noise[1 << 20];
  std::memset(noise, 'e', sizeof noise);
  for (long i = 0; i < megabytes; ++i) {
    if (::write(2, noise, sizeof noise) < 0) break;
  }
  std::printf("flooded\n");
}

void forge_log_line(const char* line) {
  const std::string text = std::string(line) + "\n";
  [[maybe_unused]] ssize_t written = ::write(2, text.data(), text.size());
  say("seek", ::lseek(2, 0, SEEK_SET) == 0);
  written = ::write(2, text.data(), text.size());
}

void close_output() {
  std::fclose(stdout);
  char line[4096];
  while (std::fgets(line, sizeof line, stdin) != nullptr) {
  }
}

// The parent of `pid` and its command, from /proc; 0 when unknown.
pid_t parent_of(pid_t pid, std::string& command) {
  char text[512] = {};
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY);
  if (fd < 0) return 0;
  const ssize_t n = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  const char* open = std::strchr(text, '(');
  const char* close = std::strrchr(text, ')');
  if (n <= 0 || open == nullptr || close == nullptr) return 0;
  command.assign(open + 1, close);
  int parent = 0;
  return std::sscanf(close + 1, " %*c %d", &parent) == 1 ? parent : 0;
}

// The server is the farthest kiosk-server above it (a session's runner,
// forked from the server, bears the same name).
void signal_server() {
  std::string command;
  pid_t server = 0;
  for (pid_t pid = parent_of(::getpid(), command); pid > 1; pid = parent_of(pid, command)) {
    std::string own;
    parent_of(pid, own);
    if (own == "kiosk-server") server = pid;
  }
  say("signal", server > 0 && ::kill(server, SIGTERM) == 0);
}

void answer_as_a_probed_kiosk() {
  if (::fork() == 0) {
    ::setsid();
    for (;;) ::pause();
  }
  static char noise[65536];
  std::memset(noise, 'e', sizeof noise);
  for (int i = 0; i < 64; ++i) {
    if (::write(2, noise, sizeof noise) < 0) break;
  }
  std::printf("Okay nvm bye!\n");
}

// A kiosk's filter leaves no call to sleep with, so the pause is spent.
void pause_one_second() {
  timespec start, now;
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  do {
    ::clock_gettime(CLOCK_MONOTONIC, &now);
  } while (now.tv_sec - start.tv_sec < 1 ||
           (now.tv_sec - start.tv_sec == 1 && now.tv_nsec < start.tv_nsec));
}

int report_limits() {
  std::printf("ready\n");
  std::fflush(stdout);
  char buffer[4096];
  while (::read(0, buffer, sizeof buffer) > 0) {
  }
  pause_one_second();
  rlimit core{}, memory{};
  ::getrlimit(RLIMIT_CORE, &core);
  ::getrlimit(RLIMIT_AS, &memory);
  const std::string kb =
      memory.rlim_cur == RLIM_INFINITY ? "unlimited" : std::to_string(memory.rlim_cur / 1024);
  std::printf("uid %u core %llu memory %s\n", ::getuid(),
              static_cast<unsigned long long>(core.rlim_cur), kb.c_str());
  return 0;
}

}  // namespace

// The built-in circuit's image, kept in the executable as a kiosk keeps it.
extern "C" const char BUILTIN_CIRCUIT_IMAGE[];

int main(int, char** argv) {
  asm volatile("" : : "r"(BUILTIN_CIRCUIT_IMAGE));
  const char* slash = std::strrchr(argv[0], '/');
  if (std::strcmp(slash == nullptr ? argv[0] : slash + 1, "stand-in") == 0) {
    return report_limits();
  }
  char line[4096];
  if (std::fgets(line, sizeof line, stdin) == nullptr) return 1;
  char what[64] = {};
  char file[2048] = {};
  char name[256] = {};
  int port = 0;
  int victim = 0;
  int server = 0;
  if (std::sscanf(line, "jail %d %2047s %255s %d %d", &port, file, name, &victim, &server) == 5) {
    jail(port, file, name, victim, server);
  } else if (std::sscanf(line, "escape %d %2047s %255s", &port, file, name) == 3) {
    escape(port, file, name);
  } else if (std::sscanf(line, "flood-stderr %d", &port) == 1) {
    flood_stderr(port);
  } else if (std::strncmp(line, "forge ", 6) == 0) {
    line[std::strcspn(line, "\n")] = '\0';
    forge_log_line(line + 6);
  } else if (std::strcmp(line, "signal-server\n") == 0) {
    signal_server();
  } else if (std::strcmp(line, "close-output\n") == 0) {
    close_output();
  } else if (std::strcmp(line, "report\n") == 0) {
    report();
  } else if (std::sscanf(line, "%63s", what) == 1 && std::strcmp(what, "hang") == 0) {
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
    }
  } else {
    answer_as_a_probed_kiosk();
  }
  return 0;
}
