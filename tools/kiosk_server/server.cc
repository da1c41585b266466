#include "kiosk_server/server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "kiosk_server/start_checks.h"

namespace kiosk {
namespace {

// Event data: the slot, its generation (so that an event of a slot's
// earlier session is never taken for its next), the endpoint.
constexpr uint64_t LISTENER_TAG = uint64_t{1} << 63;
constexpr uint64_t SIGNAL_TAG = uint64_t{1} << 62;
constexpr uint64_t POW_TAG = uint64_t{1} << 61;
constexpr uint64_t METRICS_TAG = uint64_t{1} << 60;
constexpr uint64_t METRICS_CLIENT_TAG = uint64_t{1} << 59;

FloodTally::Reason tally_reason(RefusalReason reason) {
  return reason == RefusalReason::PowLate ? FloodTally::PowLate : FloodTally::PowWrong;
}

double seconds_between(std::chrono::system_clock::time_point from,
                       std::chrono::system_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}
constexpr int BATCH = 256;

uint64_t tag_of(size_t slot, uint32_t generation) {
  return (static_cast<uint64_t>(slot) << 32) | (uint64_t{generation & 0xffffff} << 8);
}

int signal_pipe[2] = {-1, -1};

// What a handler passes to the loop: the signal and who sent it.
struct Caught {
  int number;
  pid_t sender;  // 0 from the kernel or from outside this PID namespace
};

void on_signal_number(int number, siginfo_t* info, void*) {
  const int saved = errno;
  const Caught caught{number, info != nullptr && info->si_code <= 0 ? info->si_pid : 0};
  [[maybe_unused]] ssize_t written = ::write(signal_pipe[1], &caught, sizeof caught);
  errno = saved;
}

// Whether `pid` is one of this server's descendants: a session's process,
// whose signals never stop or steer the server.
bool from_a_session(pid_t pid) {
  const pid_t self = ::getpid();
  for (int depth = 0; depth < 32 && pid > 1; ++depth) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char text[512];
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0) return false;
    text[n] = '\0';
    // "PID (COMMAND) STATE PPID ...", the command possibly holding ") ".
    const char* end = std::strrchr(text, ')');
    int parent = 0;
    if (end == nullptr || std::sscanf(end + 1, " %*c %d", &parent) != 1) return false;
    if (parent == self) return true;
    pid = parent;
  }
  return false;
}

// The handlers only write to a pipe that the loop watches; a kiosk started
// later gets the default actions back at exec.
int catch_signals() {
  if (::pipe2(signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return -1;
  struct sigaction action {};
  action.sa_sigaction = on_signal_number;
  action.sa_flags = SA_RESTART | SA_SIGINFO;
  ::sigemptyset(&action.sa_mask);
  for (int number : {SIGTERM, SIGINT, SIGHUP}) ::sigaction(number, &action, nullptr);
  ::signal(SIGPIPE, SIG_IGN);
  return signal_pipe[0];
}

void add_watch(int epoll, int fd, uint64_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = tag;
  ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

}  // namespace

Server::Server(ServerSetup setup, const SessionJail& jail)
    : setup_(std::move(setup)),
      jail_(jail),
      epoll_(::epoll_create1(EPOLL_CLOEXEC)),
      counts_(setup_.sources),
      metrics_(static_cast<uint32_t>(setup_.sources.max_sessions)),
      gate_(std::move(setup_.pow), epoll_, POW_TAG) {
  if (setup_.metrics) {
    metrics_port_ = std::make_unique<MetricsPort>(std::move(*setup_.metrics), epoll_, METRICS_TAG,
                                                  METRICS_CLIENT_TAG);
  }
  signals_ = catch_signals();
  add_watch(epoll_, signals_, SIGNAL_TAG);
  watch_listeners(true);
}

Server::~Server() {
  sessions_.clear();
  stop_listening();
  if (epoll_ >= 0) ::close(epoll_);
}

int Server::run() {
  epoll_event events[BATCH];
  while (!stopping_ || live_ > 0) {
    const int ready = ::epoll_wait(epoll_, events, BATCH, timeout_ms(Clock::now()));
    if (ready < 0 && errno != EINTR) {
      log_line(std::string("the event loop broke: ") + std::strerror(errno));
      return 1;
    }
    const auto now = Clock::now();
    for (int k = 0; k < std::max(ready, 0); ++k) {
      const uint64_t tag = events[k].data.u64;
      if (tag == SIGNAL_TAG) {
        on_signal();
      } else if ((tag & POW_TAG) != 0) {
        on_gate(tag & 0xffffffff, now);
      } else if (tag == METRICS_TAG) {
        metrics_port_->on_listener(now);
      } else if ((tag & METRICS_CLIENT_TAG) != 0) {
        metrics_port_->on_client(tag & 0xffffffff, metrics_);
      } else if ((tag & LISTENER_TAG) != 0) {
        if (listening_) accept_from(static_cast<int>(tag & 0xffffffff), now);
      } else {
        const size_t slot = static_cast<size_t>(tag >> 32);
        if (slot >= sessions_.size() || !sessions_[slot] ||
            ((generation_[slot] & 0xffffff) != ((tag >> 8) & 0xffffff))) {
          continue;  // an event of a session already ended
        }
        sessions_[slot]->on_event(static_cast<Endpoint>(tag & 0xff), events[k].events, now);
        after_event(slot);
      }
    }
    expire_timers(Clock::now());
    if (resume_at_ && Clock::now() >= *resume_at_) {
      resume_at_.reset();
      resume_listening();
    }
    if (summary_due_ && Clock::now() >= *summary_due_) summary_due_ = floods_.flush(Clock::now());
  }
  floods_.flush(Clock::now(), true);
  log_line("PID " + std::to_string(::getpid()) + " stopped");
  return 0;
}

void Server::on_signal() {
  Caught caught[16];
  const ssize_t n = ::read(signals_, caught, sizeof caught);
  for (ssize_t k = 0; k < n / static_cast<ssize_t>(sizeof(Caught)); ++k) {
    const Caught& signal = caught[k];
    if (signal.sender > 0 && from_a_session(signal.sender)) {
      log_line("ignored signal " + std::to_string(signal.number) + " from PID " +
               std::to_string(signal.sender) + ", a session's process");
    } else if (signal.number == SIGHUP) {
      log_status();
    } else if (!stopping_) {
      stopping_ = true;
      metrics_.draining();
      stop_listening();
      log_line("stopping: no more players; " + std::to_string(live_) +
               " sessions in flight end by their own deadlines");
    }
  }
}

void Server::accept_from(int listener, Clock::time_point now) {
  // Never past --max-sessions (or the proof of work's waiting room): the
  // rest wait in the listen backlog.
  while (listening_ && can_accept()) {
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const int connection = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &size,
                                     SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (connection < 0) {
      if (errno == EMFILE || errno == ENFILE) pause_accepting(now);
      return;
    }
    admit(connection, peer, now);
  }
  if (!can_accept()) watch_listeners(false);
}

bool Server::can_accept() const {
  return gate_.on() ? !gate_.full() : live_ < setup_.sources.max_sessions;
}

void Server::resume_listening() {
  if (!stopping_ && !listening_ && can_accept()) {
    resume_at_.reset();
    watch_listeners(true);
  }
}

// Admission: the source's count, then a slot for the session.
void Server::admit(int connection, const sockaddr_storage& peer, Clock::time_point now) {
  const SourceKey key = counts_.key_of(peer);
  if (counts_.full(key)) {
    metrics_.refused(RefusalReason::PerSource);
    [[maybe_unused]] ssize_t sent =
        ::send(connection, REFUSAL.data(), REFUSAL.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    ::close(connection);
    tally(FloodTally::PerSource,
                  socket_address(peer) + " refused: " + source_text(key, setup_.sources) +
                      " already has " + std::to_string(setup_.sources.per_source) +
                      " sessions (--per-source)",
                  now);
    return;
  }
  counts_.take(key);
  if (gate_.on()) {
    gate_.add(connection, peer, key, now);
    return;
  }
  open_session(connection, peer, key, false, now);
}

// A player through the proof of work: a session if one is free.
void Server::on_gate(uint64_t number, Clock::time_point now) {
  PowGate::Outcome outcome = gate_.on_readable(number);
  if (const auto* failed = std::get_if<PowGate::Failed>(&outcome)) {
    gate_failed(*failed, now);
  } else if (const auto* passed = std::get_if<PowGate::Passed>(&outcome)) {
    if (live_ < setup_.sources.max_sessions) {
      open_session(passed->connection, passed->peer, passed->source, passed->health, now);
    } else {
      [[maybe_unused]] ssize_t sent = ::send(passed->connection, POW_FULL_LINE.data(),
                                             POW_FULL_LINE.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      ::close(passed->connection);
      counts_.give_back(passed->source);
      metrics_.refused(RefusalReason::Full);
      tally(FloodTally::Full,
            socket_address(passed->peer) + " refused: every session is taken (--max-sessions)",
            now);
    }
  }
  resume_listening();
}

void Server::gate_failed(const PowGate::Failed& failed, Clock::time_point now) {
  counts_.give_back(failed.source);
  metrics_.refused(failed.reason);
  tally(tally_reason(failed.reason),
        failed.peer + " refused: " +
            (failed.reason == RefusalReason::PowLate ? "no answer to the proof of work in time"
                                                     : "a wrong answer to the proof of work"),
        now);
}

// Admission's second half: a slot for the session, its source already counted.
void Server::open_session(int connection, const sockaddr_storage& peer, const SourceKey& key,
                          bool health, Clock::time_point now) {
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = sessions_.size();
    sessions_.emplace_back();
    generation_.push_back(0);
    armed_.emplace_back();
  }
  ++generation_[slot];
  sessions_[slot] = std::make_unique<Session>(next_id_++, connection, peer, key, setup_.limits,
                                              setup_.flag_capacity, now);
  sessions_[slot]->attach(epoll_, tag_of(slot, generation_[slot]));
  if (health) sessions_[slot]->mark_health();
  ++live_;
  begin(slot, now);
}

void Server::begin(size_t slot, Clock::time_point now) {
  Session& session = *sessions_[slot];
  if (holds_debug_file(setup_.dir_fd)) {
    metrics_.refused(RefusalReason::DebugFile);
    tally(FloodTally::DebugFile,
                  session.peer() + " refused: DIR holds a debug.pkl, which would put the kiosk "
                                   "in debug mode",
                  now);
    end_session(slot);
    return;
  }
  if (!session.start(jail_)) {
    metrics_.refused(RefusalReason::CannotStart);
    tally(FloodTally::CannotStart, session.peer() + " refused: no kiosk could start",
                  now);
    end_session(slot);
    return;
  }
  metrics_.started(session.health());
  arm(slot);
}

void Server::after_event(size_t slot) {
  if (sessions_[slot]->finished()) {
    // The one place where a session's end is recorded.
    const Session& session = *sessions_[slot];
    const SessionRecord record = session.record(setup_.dir_fd);
    const std::string line =
        session_end_line(session.id(), record, setup_.limits, session.health());
    metrics_.ended(record.flag == FLAG_REVEALED, seconds_between(record.start, record.end));
    if (session.unplayed() && record.flag != FLAG_REVEALED) {
      tally(FloodTally::Unplayed, line, Clock::now());
    } else {
      log_line(line);
    }
    end_session(slot);
  } else {
    arm(slot);
  }
}

void Server::tally(FloodTally::Reason reason, const std::string& line, Clock::time_point now) {
  floods_.add(reason, line, now);
  if (!summary_due_) summary_due_ = floods_.flush(now);
}

void Server::end_session(size_t slot) {
  timers_.erase({armed_[slot], slot});
  counts_.give_back(sessions_[slot]->source());
  sessions_[slot].reset();
  free_.push_back(slot);
  --live_;
  resume_listening();
}

// Each session has one entry in the timers: its next due time.
void Server::arm(size_t slot) {
  const auto due = sessions_[slot]->due();
  if (due == armed_[slot] && timers_.contains({due, slot})) return;
  timers_.erase({armed_[slot], slot});
  armed_[slot] = due;
  timers_.insert({due, slot});
}

void Server::expire_timers(Clock::time_point now) {
  while (!timers_.empty() && timers_.begin()->first <= now) {
    const size_t slot = timers_.begin()->second;
    timers_.erase(timers_.begin());
    armed_[slot] = {};
    sessions_[slot]->on_time(now);
    after_event(slot);
  }
  const std::vector<PowGate::Failed> late = gate_.expire(now);
  for (const PowGate::Failed& failed : late) gate_failed(failed, now);
  if (!late.empty()) resume_listening();
  if (metrics_port_) metrics_port_->expire(now);
}

// Out of descriptors: the listeners rest for a second (or until a session
// ends), rather than wake the loop again and again.
void Server::pause_accepting(Clock::time_point now) {
  log_line("out of descriptors with " + std::to_string(live_) +
           " sessions; accepting again in 1 s or once a session ends");
  watch_listeners(false);
  resume_at_ = now + std::chrono::seconds(1);
}

void Server::watch_listeners(bool on) {
  for (const Listener& listener : setup_.listeners) {
    if (on) {
      add_watch(epoll_, listener.fd, LISTENER_TAG | static_cast<uint32_t>(listener.fd));
    } else {
      ::epoll_ctl(epoll_, EPOLL_CTL_DEL, listener.fd, nullptr);
    }
  }
  listening_ = on;
}

void Server::stop_listening() {
  if (listening_) watch_listeners(false);
  for (const Listener& listener : setup_.listeners) ::close(listener.fd);
  setup_.listeners.clear();
}

void Server::log_status() const {
  log_line("PID " + std::to_string(::getpid()) + ": " + std::to_string(live_) +
           " sessions in flight from " + std::to_string(counts_.sources()) + " sources" +
           (stopping_ ? ", stopping" : listening_ ? ", accepting" : ", all slots taken"));
}

int Server::timeout_ms(Clock::time_point now) const {
  std::optional<Clock::time_point> next;
  if (!timers_.empty()) next = timers_.begin()->first;
  for (const auto& due : {summary_due_, resume_at_, gate_.next_due(),
                          metrics_port_ ? metrics_port_->next_due() : std::nullopt}) {
    if (due && (!next || *due < *next)) next = due;
  }
  if (!next) return -1;
  (void)now;
  return poll_timeout(*next);
}

}  // namespace kiosk
