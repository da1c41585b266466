#include "base/read_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kiosk {

std::variant<std::string, IoError> read_whole_file(const char* path) {
  int fd = -1;
  do {
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return IoError::from_errno(errno);

  // A regular file's size is known up front: one read fills it and nothing is
  // copied. Files that are not regular, or that grow, fall back to doubling.
  std::string content;
  struct stat status;
  if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0) {
    content.resize(static_cast<size_t>(status.st_size) + 1);
  }
  size_t size = 0;
  for (;;) {
    if (content.size() == size) content.resize(std::max<size_t>(8192, content.size() * 2));
    ssize_t n = ::read(fd, content.data() + size, content.size() - size);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return IoError::from_errno(code);
    }
    if (n == 0) break;
    size += static_cast<size_t>(n);
  }
  ::close(fd);
  content.resize(size);
  return content;
}

}  // namespace kiosk
