// The system calls a kiosk may make once it runs in its sandbox: what the
// loader, the C and C++ libraries and the kiosk use to read, evaluate,
// write and end. Every other call fails with ENOSYS; no socket can be made.
#pragma once

namespace kiosk {

// Installs the filter on the calling process for good (after no_new_privs).
// False when the kernel refuses it.
bool install_syscall_filter();

}  // namespace kiosk
