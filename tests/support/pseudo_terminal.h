// A pseudo-terminal for tests of what a program does when its output is a
// terminal: the child opens path() as it would open a file.
#pragma once

#include <string>

namespace kiosk::testing {

class PseudoTerminal {
 public:
  // Aborts the test program when no pseudo-terminal can be opened.
  PseudoTerminal();
  ~PseudoTerminal();
  PseudoTerminal(const PseudoTerminal&) = delete;
  PseudoTerminal& operator=(const PseudoTerminal&) = delete;

  // The terminal's side, e.g. "/dev/pts/3", for RunOptions::stdout_path.
  const std::string& path() const { return path_; }

  // What has been written to the terminal so far, without waiting.
  std::string written();

 private:
  int master_ = -1;
  std::string path_;
};

}  // namespace kiosk::testing
