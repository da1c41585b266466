/*
 * Opens the non-blocking master side of a pseudo-terminal and collects from it what a child writes
 * to the side at path().
 */
#include "support/pseudo_terminal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace kiosk::testing {

PseudoTerminal::PseudoTerminal() {
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  const char* name = master_ < 0 ? nullptr : ::ptsname(master_);
  if (name == nullptr || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) {
    std::perror("no pseudo-terminal");
    std::abort();
  }
  // Copied into the object, since a later ptsname call may overwrite the buffer behind name.
  path_ = name;
}

PseudoTerminal::~PseudoTerminal() { ::close(master_); }

std::string PseudoTerminal::written() {
  std::string bytes;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(master_, buffer, sizeof buffer)) > 0) bytes.append(buffer, size_t(got));
  return bytes;
}

}  // namespace kiosk::testing
