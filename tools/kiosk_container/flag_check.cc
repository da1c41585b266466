#include "kiosk_container/flag_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/flag_file.h"

namespace kiosk {

std::optional<ToolFailure> flag_problem() {
  std::error_code ignored;
  const std::string here = std::filesystem::current_path(ignored).string();
  const std::string flag = std::string(FLAG_FILE) + " in " + here;
  const std::string user = "uid " + std::to_string(::getuid());
  // O_NONBLOCK: a FIFO put in its place must not hold the start for ever.
  const int fd = ::open(FLAG_FILE, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return ToolFailure{"no " + flag + ": mount it there read-only"};
    if (errno == EACCES) {
      return ToolFailure{flag + " is not readable by " + user +
                         ", which the sessions run as: make it readable by everyone (chmod 0444) "
                         "or owned by " +
                         user};
    }
    return ToolFailure{flag + " cannot be opened: " + std::strerror(errno)};
  }
  struct stat st {};
  const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  if (regular) return std::nullopt;
  return ToolFailure{flag + " is not a regular file"};
}

}  // namespace kiosk
