// Console input: lines from standard input through one read-ahead buffer
// that lasts the whole run, built directly on read(2).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "base/io_error.h"

namespace kiosk {

// Bytes read ahead of a line stay in the buffer for the next one. A
// descriptor that is not open reads as end of input; interrupted reads are
// retried.
class StdinReader {
 public:
  static constexpr size_t BUFFER_SIZE = 8192;

  explicit StdinReader(int fd);

  // Replaces `line` with the next line: every byte up to and including the
  // next newline, or up to the end of input; no length limit. Empty means
  // the input had ended. The bytes must be valid UTF-8; a read error is
  // reported before invalid bytes.
  std::optional<IoError> read_line(std::string& line);

 private:
  std::optional<IoError> refill();

  int fd_;
  std::unique_ptr<char[]> buffer_;
  size_t begin_ = 0;
  size_t end_ = 0;
};

// The process's one reader, over descriptor 0.
StdinReader& stdin_reader();

}  // namespace kiosk
