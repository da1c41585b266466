/*
 * Forks a child whose standard streams are pipes or files, then feeds its stdin and collects its
 * output from a single poll loop, and reaps it once both outputs have ended. The public functions
 * differ in whether the child execs a program or calls a function of the test. SIGPIPE handling is
 * changed for the whole process while the loop runs and put back afterwards.
 */
#include "support/run_kiosk.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace kiosk::testing {
namespace {

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Runs `body` when given, else execs `program`.
[[noreturn]] void child(const std::string& program, const std::function<int()>* body,
                        const RunOptions& options, int in_read, int out_write, int err_write) {
  if (!options.working_directory.empty() && ::chdir(options.working_directory.c_str()) != 0) {
    ::_exit(127);
  }
  ::dup2(in_read, 0);
  if (!options.stdout_path.empty()) {
    int fd = ::open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ::dup2(fd, 1);
  } else {
    ::dup2(out_write, 1);
  }
  if (!options.stderr_path.empty()) {
    ::dup2(::open(options.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
  } else {
    ::dup2(err_write, 2);
  }
  // O_CLOEXEC does nothing for a child that runs `body` without exec, so the pipe ends are closed
  // by hand. A leftover copy of the stdin pipe's writing end would keep the child from ever seeing
  // end of input.
  for (int fd = 3; fd < 256; ++fd) ::close(fd);
  if (options.close_stdin) ::close(0);
  if (options.close_stdout) ::close(1);
  if (options.address_space_limit > 0) {
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(options.address_space_limit);
    ::setrlimit(RLIMIT_AS, &limit);
  }
  // A pending alarm survives execv, so the limit holds for a program as well as for `body`.
  if (options.time_limit_seconds > 0) ::alarm(options.time_limit_seconds);
  ::signal(SIGPIPE, SIG_DFL);
  // _exit skips the exit handlers and stdio flushing inherited from the test, so `body` must flush
  // whatever it prints through stdio.
  if (body != nullptr) ::_exit((*body)());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : options.arguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program.c_str(), argv.data());
  ::_exit(127);
}

RunResult run(const std::string& program, const std::function<int()>* body,
              const RunOptions& options) {
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // Closed before the fork, so that no process can read what the child writes.
  if (options.stdout_reader_gone) ::close(out_pipe[0]);
  // Text still buffered here would be copied into the child and could come out twice.
  std::fflush(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) child(program, body, options, in_pipe[0], out_pipe[1], err_pipe[1]);
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);

  // Feed stdin and drain both outputs together so that no pipe fills up.
  RunResult result;
  size_t fed = 0;
  int in_fd = in_pipe[1];
  // A blocking write larger than the pipe's free room could wait for a child that is itself
  // waiting for its output to be read.
  set_nonblocking(in_fd);
  if (options.stdin_bytes.empty()) {
    ::close(in_fd);
    in_fd = -1;
  }
  int out_fd = options.stdout_reader_gone ? -1 : out_pipe[0], err_fd = err_pipe[0];
  // A child may exit without reading its input; the write then fails with EPIPE instead of killing
  // the test.
  void (*old_handler)(int) = ::signal(SIGPIPE, SIG_IGN);
  // Ends when both outputs reach end of file, not when the child exits, so output written just
  // before the exit is still collected.
  while (out_fd >= 0 || err_fd >= 0) {
    struct pollfd fds[3];
    int count = 0;
    if (out_fd >= 0) fds[count++] = {out_fd, POLLIN, 0};
    if (err_fd >= 0) fds[count++] = {err_fd, POLLIN, 0};
    // A trickle waits, looking again shortly, while the pipe holds unread bytes.
    int unread = 0;
    if (in_fd >= 0 && options.stdin_trickle > 0) ::ioctl(in_fd, FIONREAD, &unread);
    // While a trickle has unread bytes the pipe is left out of the poll: it would count as
    // writable at once, and the new piece would join the old one. The poll then times out after 50
    // microseconds to look again.
    if (in_fd >= 0 && unread == 0) fds[count++] = {in_fd, POLLOUT, 0};
    const struct timespec shortly = {0, 50000};
    if (::ppoll(fds, static_cast<nfds_t>(count), unread > 0 ? &shortly : nullptr, nullptr) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      int fd = fds[i].fd;
      if (fd == in_fd) {
        size_t size = options.stdin_bytes.size() - fed;
        if (options.stdin_trickle > 0) size = std::min(size, options.stdin_trickle);
        ssize_t n = ::write(fd, options.stdin_bytes.data() + fed, size);
        if (n > 0) fed += static_cast<size_t>(n);
        // EAGAIN leaves `fed` as it was for another try. Closing after the last byte is what gives
        // the child its end of input.
        if ((n < 0 && errno != EAGAIN) || fed == options.stdin_bytes.size()) {
          ::close(in_fd);
          in_fd = -1;
        }
        continue;
      }
      char buffer[65536];
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n > 0) {
        (fd == out_fd ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fd);
        (fd == out_fd ? out_fd : err_fd) = -1;
      }
    }
  }
  if (in_fd >= 0) ::close(in_fd);
  int status = 0;
  struct rusage usage = {};
  // wait4 reports the usage of this one child, where getrusage would mix in children reaped
  // earlier.
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.max_rss_kb = usage.ru_maxrss;
  ::signal(SIGPIPE, old_handler);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const RunOptions& options) {
  return run(program, nullptr, options);
}

RunResult run_kiosk(const RunOptions& options) { return run_program(KIOSK_BINARY, options); }

RunResult run_in_child(const std::function<int()>& body, const RunOptions& options) {
  return run(std::string(), &body, options);
}

}  // namespace kiosk::testing
