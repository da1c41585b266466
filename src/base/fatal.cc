/*
 * Reports a fatal failure straight to the stderr descriptor, runs the registered flush hook if
 * there is one, and ends the process.
 */
#include "base/fatal.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

namespace kiosk {
namespace {

void (*flush_before_exit)() = nullptr;

// stderr is unbuffered: the whole line goes out in as few writes as possible.
void write_stderr(std::string_view text) {
  while (!text.empty()) {
    ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    // With stderr itself failing there is nowhere left to report, so the rest is dropped and the
    // exit goes on.
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace

void set_fatal_stop_flush(void (*flush)()) { flush_before_exit = flush; }

void fatal_stop(std::string_view message, SourcePosition where) {
  std::string line = "kiosk stopped at ";
  line += where.file;
  line += ':';
  line += std::to_string(where.line);
  line += ':';
  line += std::to_string(where.column);
  line += ": ";
  line += message;
  line += '\n';
  write_stderr(line);
  write_stderr(
      "note: for a stack trace, run the kiosk under gdb with "
      "'break kiosk::fatal_stop' and type 'bt' when it stops there\n");
  // _Exit runs no destructors or atexit handlers and need not flush stdio, so buffered output must
  // leave through this hook first.
  if (flush_before_exit != nullptr) flush_before_exit();
  std::_Exit(FATAL_EXIT_STATUS);
}

}  // namespace kiosk
