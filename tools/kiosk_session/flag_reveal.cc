#include "flag_reveal.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/flag_file.h"
#include "base/utf8.h"

namespace kiosk {
namespace {

// A flag longer than this is never recognised in the output (the log then
// says "not revealed"); the tail kept to find it stays small.
constexpr off_t LONGEST_RECOGNISED_FLAG = off_t{1} << 20;

// The flag's text, read only from a regular file of a bounded size with an
// open that never waits; otherwise, in `problem`, why it could not be read.
struct FlagText {
  std::string text;
  std::string problem;
};

FlagText read_flag(int dir_fd) {
  const std::string name = FLAG_FILE;
  const int fd = open_flag(dir_fd);
  if (fd < 0 && errno == EXDEV) return {"", name + " is a symbolic link out of its directory"};
  if (fd < 0) return {"", "cannot open " + name};
  FlagText flag{"", name + " is not a regular file"};
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
    flag.problem = name + " is longer than 1 MB";
    if (status.st_size <= LONGEST_RECOGNISED_FLAG) {
      // One byte more than it holds shows that it grew.
      flag.text.resize(static_cast<size_t>(status.st_size) + 1);
      size_t done = 0;
      ssize_t n;
      while (done < flag.text.size() &&
             (n = ::read(fd, flag.text.data() + done, flag.text.size() - done)) > 0) {
        done += static_cast<size_t>(n);
      }
      flag.text.resize(done);
      flag.problem = done <= static_cast<size_t>(status.st_size) ? "" : name + " grew while read";
    }
  }
  ::close(fd);
  return flag;
}

}  // namespace

int open_flag(int dir_fd) {
  open_how how{};
  how.flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  return static_cast<int>(::syscall(SYS_openat2, dir_fd, FLAG_FILE, &how, sizeof how));
}

OutputTail::OutputTail(size_t capacity) : capacity_(capacity), kept_(2 * capacity, '\0') {}

void OutputTail::add(std::string_view bytes) {
  if (capacity_ == 0) return;
  if (bytes.size() >= capacity_) bytes = bytes.substr(bytes.size() - capacity_);
  if (used_ + bytes.size() > kept_.size()) {
    // Keep the last capacity_ bytes at the front: each byte moves at most
    // once per capacity_ bytes added.
    const size_t keep = std::min(used_, capacity_ - bytes.size());
    std::memmove(kept_.data(), kept_.data() + used_ - keep, keep);
    used_ = keep;
  }
  std::memcpy(kept_.data() + used_, bytes.data(), bytes.size());
  used_ += bytes.size();
}

std::string_view OutputTail::view() const {
  const size_t size = std::min(used_, capacity_);
  return std::string_view(kept_).substr(used_ - size, size);
}

size_t flag_tail_capacity(int dir_fd) {
  const int fd = open_flag(dir_fd);
  if (fd < 0) return 0;
  struct stat status;
  const bool usable = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) &&
                      status.st_size <= LONGEST_RECOGNISED_FLAG;
  ::close(fd);
  return usable ? static_cast<size_t>(status.st_size) + 1 : 0;  // its text and a newline
}

std::string flag_outcome(int dir_fd, std::string_view tail) {
  const FlagText flag = read_flag(dir_fd);
  if (!flag.problem.empty()) return "flag not checked: " + flag.problem;
  const std::string& text = flag.text;
  if (tail.empty() || !is_valid_utf8(text)) return "flag not revealed";
  const std::string shown = std::string(shown_flag(text)) + std::string(FLAG_END);
  return tail.ends_with(shown) ? std::string(FLAG_REVEALED) : "flag not revealed";
}

}  // namespace kiosk
