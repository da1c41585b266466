#include "kiosk_server/session.h"

#include <fcntl.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kiosk {
namespace {

// How long a closed session waits for the player to close too.
constexpr auto LINGER = std::chrono::seconds(5);
constexpr size_t SCRATCH = 4096;

size_t index(Endpoint endpoint) { return static_cast<size_t>(endpoint); }

bool make_pipe(int (&ends)[2]) { return ::pipe2(ends, O_CLOEXEC) == 0; }

void set_nonblocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

bool would_block() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

// A line no kiosk writes: the server's own word, bracketed, before it
// closes a session that the player let idle or that ran out of time.
std::string notice_text(bool idle, const SessionLimits& limits) {
  if (idle) {
    return "*** kiosk-server: no line from you for " + std::to_string(limits.idle_seconds) +
           " s; the session is closed ***\n";
  }
  return "*** kiosk-server: the session's " + std::to_string(limits.seconds) +
         " s are over; it is closed ***\n";
}

}  // namespace

Session::Session(uint64_t id, int connection, const sockaddr_storage& peer,
                 const SourceKey& source, const SessionLimits& limits, size_t flag_capacity,
                 Clock::time_point now)
    : id_(id),
      peer_(socket_address(peer)),
      source_(source),
      limits_(limits),
      started_(std::chrono::system_clock::now()),
      deadline_(now + std::chrono::seconds(limits.seconds)),
      idle_at_(now + std::chrono::seconds(limits.idle_seconds)),
      tail_(flag_capacity) {
  fd_.fill(-1);
  fd_[index(Endpoint::Connection)] = connection;
}

Session::~Session() {
  for (size_t k = 0; k < fd_.size(); ++k) close_endpoint(static_cast<Endpoint>(k));
}

void Session::attach(int epoll, uint64_t tag) {
  epoll_ = epoll;
  tag_ = tag;
}

bool Session::start(const SessionJail& jail) {
  int input[2], output[2], errors[2];
  if (!make_pipe(input)) return false;
  if (!make_pipe(output)) {
    ::close(input[0]), ::close(input[1]);
    return false;
  }
  if (!make_pipe(errors)) {
    ::close(input[0]), ::close(input[1]), ::close(output[0]), ::close(output[1]);
    return false;
  }
  if (auto started = jail.start(input[0], output[1], errors[1])) kiosk_.emplace(std::move(*started));
  ::close(input[0]);
  ::close(output[1]);
  ::close(errors[1]);
  fd_[index(Endpoint::ToKiosk)] = input[1];
  fd_[index(Endpoint::FromKiosk)] = output[0];
  fd_[index(Endpoint::KioskStderr)] = errors[0];
  for (int fd : {input[1], output[0], errors[0]}) set_nonblocking(fd);
  if (!kiosk_) return false;
  fd_[index(Endpoint::KioskEnd)] = ::fcntl(kiosk_->process_fd(), F_DUPFD_CLOEXEC, 0);
  sync();
  return true;
}

void Session::on_event(Endpoint endpoint, uint32_t events, Clock::time_point now) {
  switch (endpoint) {
    case Endpoint::Connection:
      if (lingering_) {
        drain_player();
        break;
      }
      if ((events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) read_player(now);
      if ((events & (EPOLLOUT | EPOLLERR)) != 0) pump_to_player();
      break;
    case Endpoint::ToKiosk: pump_to_kiosk(); break;
    case Endpoint::FromKiosk: read_kiosk_output(); break;
    case Endpoint::KioskStderr: read_kiosk_stderr(); break;
    case Endpoint::KioskEnd: collect_kiosk(); break;
    case Endpoint::COUNT: break;
  }
  advance(now);
}

void Session::on_time(Clock::time_point now) {
  if (lingering_ && now >= linger_until_) {
    finished_ = true;
  } else if (!lingering_ && now >= deadline_) {
    over_ = true;
    cut_off(false);
  } else if (!lingering_ && !cut_ && now >= idle_at_) {
    cut_off(true);
  }
  advance(now);
}

Clock::time_point Session::due() const {
  if (lingering_) return linger_until_;
  if (over_) return Clock::time_point::max();  // only the kiosk's end is awaited
  return cut_ ? deadline_ : std::min(deadline_, idle_at_);
}

SessionRecord Session::record(int dir_fd) const {
  SessionRecord record;
  record.peer = peer_;
  record.start = started_;
  record.end = ended_;
  if (end_) record.kiosk = *end_;
  if (end_ && end_->answered()) record.flag = flag_outcome(dir_fd, tail_.view());
  return record;
}

void Session::read_player(Clock::time_point now) {
  if (player_done_ || !to_kiosk_.empty()) return;
  const int connection = fd_[index(Endpoint::Connection)];
  const ssize_t n = ::recv(connection, to_kiosk_.bytes.data(), to_kiosk_.bytes.size(), 0);
  if (n > 0) {
    // Only a completed line is progress: single bytes never hold a slot.
    if (std::memchr(to_kiosk_.bytes.data(), '\n', static_cast<size_t>(n)) != nullptr) {
      idle_at_ = now + std::chrono::seconds(limits_.idle_seconds);
      lines_ = true;
    }
    to_kiosk_.begin = 0;
    to_kiosk_.end = static_cast<size_t>(n);
    if (fd_[index(Endpoint::ToKiosk)] < 0) to_kiosk_.clear();
    pump_to_kiosk();
    return;
  }
  if (n < 0 && would_block()) return;
  player_done_ = true;
  if (n < 0) {
    delivering_ = false;  // the connection broke
    to_player_.clear();
  }
  pump_to_kiosk();
}

void Session::drain_player() {
  static char dropped[SCRATCH];
  for (int round = 0; round < 16; ++round) {
    const ssize_t n = ::recv(fd_[index(Endpoint::Connection)], dropped, sizeof dropped, 0);
    if (n > 0) continue;
    if (n < 0 && would_block()) return;
    player_done_ = true;
    return;
  }
}

void Session::pump_to_kiosk() {
  const int fd = fd_[index(Endpoint::ToKiosk)];
  while (fd >= 0 && !to_kiosk_.empty()) {
    const ssize_t n = ::write(fd, to_kiosk_.bytes.data() + to_kiosk_.begin,
                              to_kiosk_.end - to_kiosk_.begin);
    if (n > 0) {
      to_kiosk_.begin += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && would_block()) return;
    to_kiosk_.clear();  // the kiosk reads no more
    close_endpoint(Endpoint::ToKiosk);
    return;
  }
  if (to_kiosk_.empty()) to_kiosk_.clear();
  if (player_done_ && to_kiosk_.empty()) close_endpoint(Endpoint::ToKiosk);
}

void Session::read_kiosk_output() {
  if (!to_player_.empty()) return;
  const ssize_t n = ::read(fd_[index(Endpoint::FromKiosk)], to_player_.bytes.data(),
                           to_player_.bytes.size());
  if (n > 0) {
    tail_.add(std::string_view(to_player_.bytes.data(), static_cast<size_t>(n)));
    to_player_.begin = 0;
    to_player_.end = delivering_ ? static_cast<size_t>(n) : 0;
    pump_to_player();
    return;
  }
  if (n < 0 && would_block()) return;
  close_endpoint(Endpoint::FromKiosk);
}

void Session::pump_to_player() {
  while (delivering_ && !to_player_.empty()) {
    const char* from = to_player_.bytes.data() + to_player_.begin;
    const ssize_t n = ::send(fd_[index(Endpoint::Connection)], from,
                             to_player_.end - to_player_.begin, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (n > 0) {
      to_player_.begin += static_cast<size_t>(n);
      last_sent_ = from[n - 1];
      continue;
    }
    if (n < 0 && would_block()) return;
    delivering_ = false;  // gone: its output is read and dropped
  }
  to_player_.clear();
}

void Session::read_kiosk_stderr() {
  static char bytes[SCRATCH];
  const ssize_t n = ::read(fd_[index(Endpoint::KioskStderr)], bytes, sizeof bytes);
  if (n > 0) {
    stderr_.add(id_, std::string_view(bytes, static_cast<size_t>(n)));
    return;
  }
  if (n < 0 && would_block()) return;
  close_endpoint(Endpoint::KioskStderr);
}

void Session::collect_kiosk() {
  if (!kiosk_) return;
  end_ = kiosk_->collect();
  kiosk_.reset();
  close_endpoint(Endpoint::KioskEnd);
  close_endpoint(Endpoint::ToKiosk);
  to_kiosk_.clear();
}

void Session::cut_off(bool idle) {
  if (!cut_) {
    cut_ = true;
    if (kiosk_) kiosk_->time_out(idle);
  }
  cut_idle_ = cut_idle_ || idle;
}

void Session::send_notice() {
  if (notice_sent_ || !delivering_) return;
  notice_sent_ = true;
  std::string text = notice_text(cut_idle_, limits_);
  if (last_sent_ != '\n') text.insert(0, 1, '\n');
  [[maybe_unused]] ssize_t sent = ::send(fd_[index(Endpoint::Connection)], text.data(),
                                         text.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

void Session::advance(Clock::time_point now) {
  if (finished_ || lingering_) {
    if (lingering_ && player_done_) finished_ = true;
  } else if (end_ && over_) {
    // Past the deadline nothing more is delivered or waited for.
    pump_to_player();
    if (cut_) send_notice();
    finished_ = true;
  } else if (end_ && fd_[index(Endpoint::FromKiosk)] < 0 && to_player_.empty()) {
    if (cut_) send_notice();
    // The end of output goes out after its last byte; whatever the player
    // still sends is dropped until it closes too, so that closing never
    // resets a connection over output still on its way.
    ::shutdown(fd_[index(Endpoint::Connection)], SHUT_WR);
    lingering_ = true;
    linger_until_ = std::min(now + LINGER, deadline_);
    finished_ = player_done_;
  }
  if (finished_) {
    ended_ = std::chrono::system_clock::now();
    stderr_.finish(id_);
  }
  sync();
}

void Session::close_endpoint(Endpoint endpoint) {
  int& fd = fd_[index(endpoint)];
  if (fd < 0) return;
  if (watched_[index(endpoint)] != 0) ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fd, nullptr);
  watched_[index(endpoint)] = 0;
  ::close(fd);
  fd = -1;
}

// Watches each open descriptor for what it can do next; one with nothing
// to do is not watched at all, so that a hang-up it cannot act on never
// wakes the server again and again.
void Session::sync() {
  if (epoll_ < 0) return;
  std::array<uint32_t, static_cast<size_t>(Endpoint::COUNT)> wanted{};
  if (!finished_) {
    const bool reading_player = lingering_ || (!player_done_ && to_kiosk_.empty());
    constexpr uint32_t IN = EPOLLIN;
    constexpr uint32_t OUT = EPOLLOUT;
    wanted[index(Endpoint::Connection)] =
        (reading_player ? IN : 0) | (delivering_ && !to_player_.empty() ? OUT : 0);
    wanted[index(Endpoint::ToKiosk)] = to_kiosk_.empty() ? 0 : OUT;
    wanted[index(Endpoint::FromKiosk)] = to_player_.empty() ? IN : 0;
    wanted[index(Endpoint::KioskStderr)] = EPOLLIN;
    wanted[index(Endpoint::KioskEnd)] = EPOLLIN;
  }
  for (size_t k = 0; k < wanted.size(); ++k) {
    const int fd = fd_[k];
    if (fd < 0 || wanted[k] == watched_[k]) continue;
    epoll_event event{};
    event.events = wanted[k];
    event.data.u64 = tag_ | k;
    const int op = watched_[k] == 0 ? EPOLL_CTL_ADD : wanted[k] == 0 ? EPOLL_CTL_DEL : EPOLL_CTL_MOD;
    ::epoll_ctl(epoll_, op, fd, &event);
    watched_[k] = wanted[k];
  }
}

}  // namespace kiosk
