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

// The flag file in the directory `dir_fd` (AT_FDCWD: the current one),
// opened for reading as a session finds it: a symbolic link is followed only
// while it stays beneath the directory (errno EXDEV otherwise), and a FIFO
// is never waited on. -1 with errno on failure.
int open_flag(int dir_fd);

// The tail's capacity for that flag file: its size and a line feed, 0 when
// it cannot be a flag.
size_t flag_tail_capacity(int dir_fd);

// The outcome of a session that revealed the flag.
inline constexpr std::string_view FLAG_REVEALED = "flag revealed";

// "flag revealed", "flag not revealed", or "flag not checked: why" for an
// output ending in `tail`, the flag opened with open_flag().
std::string flag_outcome(int dir_fd, std::string_view tail);

}  // namespace kiosk
