// Console output: the line-buffered writer behind standard output, built
// directly on write(2) so that a failed line is held back and retried once.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/io_error.h"

namespace kiosk {

// Buffers up to BUFFER_SIZE bytes and writes out through the last newline of
// every text. A descriptor that is not open takes everything without error.
// A failure while writing out is held back: the unwritten bytes stay, and the
// next write first tries them again; only when that fails too is the error
// returned. Longer partial lines go out in pieces.
class StdoutWriter {
 public:
  static constexpr size_t BUFFER_SIZE = 1024;

  explicit StdoutWriter(int fd);

  // Returns an error only when a held-back failure fails a second time; the
  // text is then not taken.
  std::optional<IoError> write(std::string_view text);

  // Writes out everything buffered, once; errors are ignored.
  void flush_ignoring_errors();

  // Bytes waiting in the buffer (held-back ones included).
  size_t buffered() const { return buffer_.size(); }

 private:
  struct Outcome {
    size_t written = 0;
    std::optional<IoError> error;
  };

  Outcome write_fd(std::string_view bytes);
  bool send_buffer();
  void send_direct(std::string_view bytes);
  void write_lines(std::string_view lines);
  void place(std::string_view partial_line);

  int fd_;
  std::string buffer_;
  // The front of buffer_ whose writing out failed once.
  size_t held_ = 0;
};

// The process's one writer, over descriptor 1. Its first use registers its
// flush with the fatal stop.
StdoutWriter& stdout_writer();

// Writes a text to standard output; a second failure in a row is a fatal stop
// "failed printing to stdout: " + the error's display text.
void print(std::string_view text);

// The last flush at normal exit; errors are ignored.
void flush_stdout_at_exit();

}  // namespace kiosk
