#include "serve_session.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <string_view>
#include <variant>

#include "base/read_file.h"
#include "base/utf8.h"
#include "kiosk_child.h"
#include "session_log.h"

namespace kiosk {
namespace {

constexpr size_t CHUNK = 65536;
// How long a closed session waits for the player to close too.
constexpr auto LINGER = std::chrono::seconds(5);
// A flag longer than this is never recognised in the output (the log then
// says "not revealed"); the tail kept to find it stays small.
constexpr off_t LONGEST_RECOGNISED_FLAG = off_t{1} << 20;

// The last bytes of the kiosk's output, enough to hold the flag's text.
class OutputTail {
 public:
  explicit OutputTail(size_t capacity) : capacity_(capacity) {}

  void add(std::string_view bytes) {
    if (bytes.size() >= capacity_) {
      kept_.assign(bytes.substr(bytes.size() - capacity_));
      return;
    }
    kept_.append(bytes);
    if (kept_.size() > 2 * capacity_) kept_.erase(0, kept_.size() - capacity_);
  }
  std::string_view view() const {
    std::string_view all = kept_;
    return all.substr(all.size() - std::min(all.size(), capacity_));
  }

 private:
  size_t capacity_;
  std::string kept_;
};

size_t flag_tail_capacity() {
  struct stat status;
  if (::stat("flag.txt", &status) != 0 || status.st_size > LONGEST_RECOGNISED_FLAG) return 0;
  return static_cast<size_t>(status.st_size) + 1;  // its text and a newline at most
}

// The kiosk reveals the trimmed text of flag.txt and a newline, then ends.
bool revealed_flag(std::string_view tail) {
  if (tail.empty()) return false;
  auto flag = read_whole_file("flag.txt");
  const auto* text = std::get_if<std::string>(&flag);
  if (text == nullptr || !is_valid_utf8(*text)) return false;
  const std::string shown = std::string(trim_white_space(*text)) + "\n";
  return tail.ends_with(shown);
}

// Never blocks on a socket; other descriptors (a pipe at a terminal) block.
ssize_t write_some(int fd, const char* data, size_t size) {
  ssize_t n = ::send(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL);
  if (n < 0 && errno == ENOTSOCK) n = ::write(fd, data, size);
  return n;
}

// Passes the kiosk's output on until it closes it. A player who stops
// reading holds it up until the deadline; a player who is gone no longer
// gets it, but the kiosk is never left blocked on a full pipe.
void relay(KioskChild& child, int from, int to, Clock::time_point deadline, OutputTail& tail) {
  static char buffer[CHUNK];
  size_t begin = 0;
  size_t end = 0;
  bool open = true;
  bool delivering = true;
  while (open || begin < end) {
    const bool sending = begin < end;
    pollfd waiting{sending ? to : from, static_cast<short>(sending ? POLLOUT : POLLIN), 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(deadline));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      child.time_out();
      return;
    }
    if (sending) {
      const ssize_t n = write_some(to, buffer + begin, end - begin);
      if (n > 0) {
        begin += static_cast<size_t>(n);
      } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
        delivering = false;
        begin = end;
      }
      continue;
    }
    const ssize_t n = ::read(from, buffer, CHUNK);
    if (n > 0) {
      tail.add(std::string_view(buffer, static_cast<size_t>(n)));
      begin = 0;
      end = delivering ? static_cast<size_t>(n) : 0;
    } else if (n == 0 || errno != EINTR) {
      open = false;
    }
  }
}

// The end of output goes out after its last byte; then whatever the player
// still sends is read and dropped until the player closes too (for at most
// LINGER), so that closing never resets a connection over output still on
// its way.
void close_gently(int in, int out) {
  if (::shutdown(out, SHUT_WR) != 0) return;  // not a socket
  const auto until = Clock::now() + LINGER;
  static char dropped[CHUNK];
  for (;;) {
    pollfd waiting{in, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, poll_timeout(until));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return;
    const ssize_t n = ::recv(in, dropped, CHUNK, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR)) return;
  }
}

}  // namespace

int serve_session(const char* kiosk, const SessionLimits& limits) {
  ::signal(SIGPIPE, SIG_IGN);
  SessionRecord record;
  record.peer = peer_address(0);
  record.start = std::chrono::system_clock::now();
  const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);

  int output[2];
  if (::pipe2(output, O_CLOEXEC) != 0) return 1;
  auto child = KioskChild::start(kiosk, nullptr, 0, output[1], 2, limits);
  ::close(output[1]);
  if (!child) {
    ::close(output[0]);
    return 1;
  }
  OutputTail tail(flag_tail_capacity());
  relay(*child, output[0], 1, deadline, tail);
  ::close(output[0]);
  record.kiosk = child->wait(deadline);
  record.revealed = record.kiosk.answered() && revealed_flag(tail.view());
  close_gently(0, 1);
  record.end = std::chrono::system_clock::now();
  log_session(record, limits);
  return 0;
}

}  // namespace kiosk
