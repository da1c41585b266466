// Whether a session revealed the flag: the last bytes of the kiosk's output,
// kept in a buffer sized once to the flag, compared at the session's end with
// the flag file's text as the kiosk shows it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk {

// The last bytes of the kiosk's output, enough to hold the flag's text. Its
// memory is taken once; adding bytes never allocates.
class OutputTail {
 public:
  explicit OutputTail(size_t capacity);
  void add(std::string_view bytes);
  std::string_view view() const;

 private:
  size_t capacity_;
  size_t used_ = 0;
  std::string kept_;  // 2 * capacity_ bytes; the tail is kept_[used_ - size, used_)
};

// The tail's capacity for the flag file in `dir_fd` (AT_FDCWD: the current
// directory): its size and a line feed, 0 when it cannot be a flag.
size_t flag_tail_capacity(int dir_fd);

// The outcome of a session that revealed the flag.
inline constexpr std::string_view FLAG_REVEALED = "flag revealed";

// "flag revealed", "flag not revealed", or "flag not checked: why" for an
// output ending in `tail`, the flag read from `dir_fd` without following a
// symbolic link and without waiting on a FIFO.
std::string flag_outcome(int dir_fd, std::string_view tail);

}  // namespace kiosk
