// Pipes and signals for the console unit tests: a pipe that can be filled to
// the brim or drained without blocking, and a signal that interrupts a
// blocked system call of the test's main thread.
#pragma once

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace kiosk::testing {

class Pipe {
 public:
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    read_fd = fds[0];
    write_fd = fds[1];
  }
  ~Pipe() {
    close_read();
    close_write();
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  void close_read() {
    if (read_fd >= 0) ::close(read_fd);
    read_fd = -1;
  }
  void close_write() {
    if (write_fd >= 0) ::close(write_fd);
    write_fd = -1;
  }

  static void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

  // Everything readable right now, without waiting.
  std::string drain() {
    set_nonblocking(read_fd);
    std::string out;
    char buffer[4096];
    for (;;) {
      ssize_t n = ::read(read_fd, buffer, sizeof buffer);
      if (n > 0) {
        out.append(buffer, static_cast<size_t>(n));
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        return out;
      }
    }
  }

  // Fills the pipe until a further write would block; returns the count.
  size_t fill() {
    int flags = ::fcntl(write_fd, F_GETFL);
    ::fcntl(write_fd, F_SETFL, flags | O_NONBLOCK);
    std::string block(4096, 'f');
    size_t total = 0;
    for (;;) {
      ssize_t n = ::write(write_fd, block.data(), block.size());
      if (n > 0) {
        total += static_cast<size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    ::fcntl(write_fd, F_SETFL, flags);
    return total;
  }

  void write_all(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      ssize_t n = ::write(write_fd, bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) throw std::runtime_error("pipe write failed");
      done += static_cast<size_t>(n);
    }
  }

  int read_fd = -1;
  int write_fd = -1;
};

// While alive, SIGUSR1 has a handler installed without SA_RESTART, so a
// blocked read or write that it meets fails with EINTR.
class InterruptingSignal {
 public:
  InterruptingSignal() {
    struct sigaction action = {};
    action.sa_handler = [](int) {};
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    ::sigaction(SIGUSR1, &action, &previous_);
  }
  ~InterruptingSignal() { ::sigaction(SIGUSR1, &previous_, nullptr); }
  InterruptingSignal(const InterruptingSignal&) = delete;
  InterruptingSignal& operator=(const InterruptingSignal&) = delete;

  // Sends the signal to `thread` a few times, a little apart, so that at
  // least one of them most likely finds it blocked.
  static void pester(pthread_t thread) {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ::pthread_kill(thread, SIGUSR1);
    }
  }

 private:
  struct sigaction previous_ = {};
};

}  // namespace kiosk::testing
