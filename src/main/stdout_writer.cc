#include "main/stdout_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>

#include "base/fatal.h"

namespace kiosk {

StdoutWriter::StdoutWriter(int fd) : fd_(fd) { buffer_.reserve(BUFFER_SIZE); }

std::optional<IoError> StdoutWriter::write(std::string_view text) {
  if (held_ > 0) {
    Outcome retry = write_fd(std::string_view(buffer_.data(), held_));
    buffer_.erase(0, retry.written);
    held_ -= retry.written;
    if (retry.error) return retry.error;
  }
  size_t newline = text.rfind('\n');
  if (newline != std::string_view::npos) {
    write_lines(text.substr(0, newline + 1));
    text.remove_prefix(newline + 1);
  }
  if (!text.empty()) place(text);
  return std::nullopt;
}

void StdoutWriter::flush_ignoring_errors() {
  write_fd(buffer_);
  buffer_.clear();
  held_ = 0;
}

StdoutWriter::Outcome StdoutWriter::write_fd(std::string_view bytes) {
  Outcome outcome;
  while (outcome.written < bytes.size()) {
    size_t chunk = std::min<size_t>(bytes.size() - outcome.written, SSIZE_MAX);
    ssize_t n = ::write(fd_, bytes.data() + outcome.written, chunk);
    if (n > 0) {
      outcome.written += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno == EBADF) {
      // Standard output was never open: the text is dropped, not failed.
      outcome.written = bytes.size();
    } else if (n < 0) {
      outcome.error = IoError::from_errno(errno);
      break;
    } else {
      outcome.error = IoError::custom(IoErrorKind::Other, "wrote zero bytes");
      break;
    }
  }
  return outcome;
}

// Writes out the whole buffer. On failure the unwritten rest stays and is
// held back for the next write.
bool StdoutWriter::send_buffer() {
  Outcome outcome = write_fd(buffer_);
  buffer_.erase(0, outcome.written);
  if (!outcome.error) return true;
  held_ = buffer_.size();
  return false;
}

// Writes bytes that are too many for the buffer straight from the caller's
// text; only an unwritten rest is copied, to be held back. The buffer is empty.
void StdoutWriter::send_direct(std::string_view bytes) {
  Outcome outcome = write_fd(bytes);
  if (!outcome.error) return;
  buffer_.assign(bytes.substr(outcome.written));
  held_ = buffer_.size();
}

// `lines` ends in a newline: it goes out together with what is buffered.
void StdoutWriter::write_lines(std::string_view lines) {
  if (buffer_.size() + lines.size() <= BUFFER_SIZE) {
    buffer_.append(lines);
    send_buffer();
    return;
  }
  if (!send_buffer()) {
    buffer_.append(lines);
    held_ = buffer_.size();
    return;
  }
  send_direct(lines);
}

// `partial_line` holds no newline: it waits in the buffer unless the buffer
// cannot take it, in which case the line goes out in pieces.
void StdoutWriter::place(std::string_view partial_line) {
  if (held_ > 0 || buffer_.size() + partial_line.size() <= BUFFER_SIZE) {
    buffer_.append(partial_line);
    return;
  }
  if (!send_buffer()) {
    buffer_.append(partial_line);
    return;
  }
  if (partial_line.size() < BUFFER_SIZE) {
    buffer_.assign(partial_line);
    return;
  }
  send_direct(partial_line);
}

namespace {

void flush_process_stdout() { stdout_writer().flush_ignoring_errors(); }

}  // namespace

StdoutWriter& stdout_writer() {
  static StdoutWriter writer = [] {
    set_fatal_stop_flush(&flush_process_stdout);
    return StdoutWriter(STDOUT_FILENO);
  }();
  return writer;
}

void print(std::string_view text) {
  if (std::optional<IoError> error = stdout_writer().write(text)) {
    fatal_stop("failed printing to stdout: " + error->display_text());
  }
}

void flush_stdout_at_exit() { stdout_writer().flush_ignoring_errors(); }

}  // namespace kiosk
