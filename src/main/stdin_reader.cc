#include "main/stdin_reader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/utf8.h"

namespace kiosk {

StdinReader::StdinReader(int fd) : fd_(fd), buffer_(new char[BUFFER_SIZE]) {}

std::optional<IoError> StdinReader::read_line(std::string& line) {
  line.clear();
  for (;;) {
    if (begin_ == end_) {
      if (std::optional<IoError> error = refill()) return error;
      if (end_ == 0) break;
    }
    const char* from = buffer_.get() + begin_;
    size_t available = end_ - begin_;
    const void* newline = std::memchr(from, '\n', available);
    size_t take = newline == nullptr
                      ? available
                      : static_cast<size_t>(static_cast<const char*>(newline) - from) + 1;
    line.append(from, take);
    begin_ += take;
    if (newline != nullptr) break;
  }
  // Checked once the line is whole, so a character split across two reads
  // is judged as one.
  if (!is_valid_utf8(line)) return IoError::invalid_utf8();
  return std::nullopt;
}

std::optional<IoError> StdinReader::refill() {
  begin_ = end_ = 0;
  for (;;) {
    ssize_t n = ::read(fd_, buffer_.get(), BUFFER_SIZE);
    if (n >= 0) {
      end_ = static_cast<size_t>(n);
      return std::nullopt;
    }
    if (errno == EINTR) continue;
    // Standard input that was never open reads as end of input.
    if (errno == EBADF) return std::nullopt;
    return IoError::from_errno(errno);
  }
}

StdinReader& stdin_reader() {
  static StdinReader reader(STDIN_FILENO);
  return reader;
}

}  // namespace kiosk
