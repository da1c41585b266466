#include "kiosk_server/pow_gate.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kiosk_session/session_log.h"

namespace kiosk {
namespace {

uint64_t number_of(size_t slot, uint32_t generation) { return (uint64_t{generation} << 20) | slot; }
size_t slot_of(uint64_t number) { return static_cast<size_t>(number & 0xfffff); }
uint32_t generation_of(uint64_t number) { return static_cast<uint32_t>((number >> 20) & 0xfff); }

void send_line(int connection, std::string_view line) {
  [[maybe_unused]] ssize_t sent =
      ::send(connection, line.data(), line.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Reads what the player sent and nobody will read (a bounded amount), so
// that closing sends an end of stream after the line, not a reset that
// could discard it.
void drain(int connection) {
  char scratch[4096];
  for (int k = 0; k < 4; ++k) {
    if (::recv(connection, scratch, sizeof scratch, MSG_DONTWAIT) <= 0) return;
  }
}

}  // namespace

size_t pow_room(uint64_t descriptors, uint64_t sessions) {
  // Each session holds its connection, three pipes' ends and its kiosk's
  // descriptor: 8 leaves a margin; 32 for the server's own.
  const uint64_t used = 32 + 8 * sessions;
  const uint64_t left = descriptors > used ? descriptors - used : 0;
  return static_cast<size_t>(std::clamp<uint64_t>(left, MIN_POW_ROOM, MAX_POW_ROOM));
}

PowGate::PowGate(PowSettings settings, int epoll, uint64_t tag)
    : settings_(std::move(settings)), epoll_(epoll), tag_(tag) {}

PowGate::~PowGate() {
  for (Entry& entry : entries_) {
    if (entry.connection >= 0) ::close(entry.connection);
  }
}

void PowGate::add(int connection, const sockaddr_storage& peer, const SourceKey& source,
                  Clock::time_point now) {
  size_t slot;
  if (!free_.empty()) {
    slot = free_.back();
    free_.pop_back();
  } else {
    slot = entries_.size();
    entries_.emplace_back();
  }
  Entry& entry = entries_[slot];
  entry.connection = connection;
  entry.generation = (entry.generation + 1) & 0xfff;
  entry.peer = peer;
  entry.source = source;
  entry.challenge = new_pow_challenge(settings_.difficulty);
  entry.answer.clear();
  entry.answer.reserve(MAX_POW_ANSWER);
  ++waiting_;
  const uint64_t number = number_of(slot, entry.generation);
  deadlines_.emplace_back(now + std::chrono::seconds(settings_.seconds), number);
  send_line(connection, challenge_line(entry.challenge, settings_.seconds));
  epoll_event event{};
  event.events = EPOLLIN | EPOLLRDHUP;
  event.data.u64 = tag_ | number;
  ::epoll_ctl(epoll_, EPOLL_CTL_ADD, connection, &event);
}

PowGate::Outcome PowGate::on_readable(uint64_t number) {
  const size_t slot = slot_of(number);
  if (slot >= entries_.size() || entries_[slot].connection < 0 ||
      entries_[slot].generation != generation_of(number)) {
    return std::monostate{};
  }
  Entry& entry = entries_[slot];
  // Peeked first, so that what follows the answer's line stays in the
  // socket for the session.
  char bytes[MAX_POW_ANSWER];
  const ssize_t n = ::recv(entry.connection, bytes, MAX_POW_ANSWER - entry.answer.size(), MSG_PEEK);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
    return std::monostate{};
  }
  if (n <= 0) return turn_away(slot, RefusalReason::PowWrong);
  const std::string_view got(bytes, static_cast<size_t>(n));
  const size_t end = got.find('\n');
  const size_t take = end == std::string_view::npos ? got.size() : end + 1;
  if (::recv(entry.connection, bytes, take, 0) != static_cast<ssize_t>(take)) {
    return turn_away(slot, RefusalReason::PowWrong);
  }
  entry.answer.append(bytes, take);
  if (end == std::string_view::npos) {
    if (entry.answer.size() >= MAX_POW_ANSWER) return turn_away(slot, RefusalReason::PowWrong);
    return std::monostate{};
  }
  const PowVerdict verdict = judge_pow_answer(
      entry.challenge, settings_.secret ? &*settings_.secret : nullptr, entry.answer);
  if (verdict == PowVerdict::Wrong) return turn_away(slot, RefusalReason::PowWrong);
  Passed passed{.connection = entry.connection,
                .peer = entry.peer,
                .source = entry.source,
                .health = verdict == PowVerdict::Health};
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.connection, nullptr);
  entry.connection = -1;
  release(slot);
  return passed;
}

std::vector<PowGate::Failed> PowGate::expire(Clock::time_point now) {
  std::vector<Failed> late;
  while (!deadlines_.empty() && deadlines_.front().first <= now) {
    const uint64_t number = deadlines_.front().second;
    deadlines_.pop_front();
    const size_t slot = slot_of(number);
    if (entries_[slot].connection >= 0 && entries_[slot].generation == generation_of(number)) {
      late.push_back(turn_away(slot, RefusalReason::PowLate));
    }
  }
  return late;
}

std::optional<PowGate::Clock::time_point> PowGate::next_due() const {
  // Entries already gone leave their deadline behind; waking for one is harmless.
  if (deadlines_.empty()) return std::nullopt;
  return deadlines_.front().first;
}

PowGate::Failed PowGate::turn_away(size_t slot, RefusalReason reason) {
  Entry& entry = entries_[slot];
  drain(entry.connection);
  send_line(entry.connection, reason == RefusalReason::PowLate ? POW_LATE_LINE : POW_WRONG_LINE);
  ::epoll_ctl(epoll_, EPOLL_CTL_DEL, entry.connection, nullptr);
  ::close(entry.connection);
  entry.connection = -1;
  Failed failed{.peer = socket_address(entry.peer), .source = entry.source, .reason = reason};
  release(slot);
  return failed;
}

void PowGate::release(size_t slot) {
  free_.push_back(slot);
  --waiting_;
}

}  // namespace kiosk
