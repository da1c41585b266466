#include "kiosk_server/server_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "base/quote.h"

namespace kiosk {

void make_log_append() {
  const int flags = ::fcntl(2, F_GETFL);
  if (flags >= 0) ::fcntl(2, F_SETFL, flags | O_APPEND);
}

void log_line(std::string_view text) {
  std::string line = "kiosk-server: ";
  line += text;
  line += '\n';
  // One write, so that lines never interleave with another writer's.
  [[maybe_unused]] ssize_t written = ::write(2, line.data(), line.size());
}

std::string session_end_line(uint64_t id, const SessionRecord& record,
                             const SessionLimits& limits, bool health) {
  return "session " + std::to_string(id) + (health ? " (health check) " : " ") + record.peer +
         " from " +
                     utc_time(record.start) + " to " + utc_time(record.end) + ": " +
                     record.kiosk.outcome(limits) + ", " + record.flag + ", peak memory " +
                     std::to_string(record.kiosk.peak_kb) + " KB";
}

void KioskStderr::add(uint64_t id, std::string_view bytes) {
  while (!bytes.empty()) {
    if (logged_ + used_ >= KEPT) {
      dropped_ += bytes.size();
      return;
    }
    const size_t room = std::min(line_.size() - used_, KEPT - logged_ - used_);
    const size_t end = std::min({bytes.find('\n'), bytes.size(), room});
    std::memcpy(line_.data() + used_, bytes.data(), end);
    used_ += end;
    const bool line_ends = end < bytes.size() && bytes[end] == '\n';
    if (line_ends || used_ == line_.size() || logged_ + used_ >= KEPT) flush(id);
    bytes.remove_prefix(end + (line_ends ? 1 : 0));
    if (line_ends) ++logged_;  // the line feed counts too
  }
}

void KioskStderr::flush(uint64_t id) {
  if (used_ == 0) return;
  log_line("session " + std::to_string(id) + " stderr: " +
           quote_text(std::string_view(line_.data(), used_)));
  logged_ += used_;
  used_ = 0;
}

void KioskStderr::finish(uint64_t id) {
  flush(id);
  if (dropped_ > 0) {
    log_line("session " + std::to_string(id) + " stderr: " + std::to_string(dropped_) +
             " more bytes dropped (" + std::to_string(KEPT) + " are kept)");
  }
}

void FloodTally::add(Reason reason, std::string_view line, Clock::time_point now) {
  if (last_line_ == Clock::time_point{} || now - last_line_ >= std::chrono::seconds(1)) {
    flush(now, true);
    last_line_ = now;
    log_line(line);
    return;
  }
  ++counts_[reason];
}

std::optional<FloodTally::Clock::time_point> FloodTally::flush(Clock::time_point now,
                                                                   bool force) {
  static constexpr const char* WORDS[REASONS] = {
      "refused over --per-source", "refused for a debug.pkl in DIR",
      "refused as no kiosk could start", "closed by their player before a line",
      "refused for a wrong proof of work", "refused for no proof of work in time",
      "refused as every session was taken"};
  std::string parts;
  for (int k = 0; k < REASONS; ++k) {
    if (counts_[k] > 0) parts += (parts.empty() ? "" : ", ") + std::to_string(counts_[k]) + " " + WORDS[k];
  }
  if (parts.empty()) return std::nullopt;
  const auto due = last_line_ + std::chrono::seconds(1);
  if (!force && now < due) return due;
  counts_ = {};
  last_line_ = now;
  log_line("in the second to " + utc_time(std::chrono::system_clock::now()) + ", not logged one by one: " + parts);
  return std::nullopt;
}

}  // namespace kiosk
