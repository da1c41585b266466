// Runs a built program as a child process in a chosen working directory
// with scripted stdin, capturing stdout, stderr and how it ended.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiosk::testing {

struct RunResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 when ended by a signal
  int signal = 0;        // the signal that ended it, or 0
  long max_rss_kb = 0;   // the child's peak resident memory
};

struct RunOptions {
  std::string working_directory;
  std::string stdin_bytes;
  bool close_stdin = false;         // start with fd 0 closed
  bool close_stdout = false;        // start with fd 1 closed
  std::string stdout_path;          // when set, stdout goes to this file (e.g. /dev/full)
  std::string stderr_path;          // when set, stderr goes to this file (e.g. a terminal)
  bool stdout_reader_gone = false;  // stdout is a pipe whose reading end is closed
  std::vector<std::string> arguments;
  long address_space_limit = 0;  // RLIMIT_AS in bytes, 0 for none
  // When set, stdin arrives in writes of at most this many bytes, each made
  // only once the child has read everything before it.
  size_t stdin_trickle = 0;
  unsigned time_limit_seconds = 0;  // SIGALRM ends the child after this, 0 for none
};

RunResult run_program(const std::string& program, const RunOptions& options);

// Runs the kiosk built with the tests.
RunResult run_kiosk(const RunOptions& options);

// Runs `body` in a forked child of the test, set up as run_program sets up
// its child (arguments aside); the child exits with the status body returns.
RunResult run_in_child(const std::function<int()>& body, const RunOptions& options);

}  // namespace kiosk::testing
