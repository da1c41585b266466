#include "proof_of_work/health_secret.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kiosk {
namespace {

// What stops the secret's file at `path` from being read.
ToolFailure unreadable(const std::string& path, const std::string& why) {
  return {"the health secret " + path + ": " + why};
}

// The file's first MAX_LENGTH + 2 bytes at most, or what stopped the reading.
std::variant<std::string, ToolFailure> read_head(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return unreadable(path, std::strerror(errno));
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return unreadable(path, "not a regular file");
  }
  std::string head(HealthSecret::MAX_LENGTH + 2, '\0');
  size_t got = 0;
  while (got < head.size()) {
    const ssize_t n = read(fd, head.data() + got, head.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  head.resize(got);
  return head;
}

}  // namespace

std::variant<HealthSecret, ToolFailure> HealthSecret::read(const std::string& path) {
  std::variant<std::string, ToolFailure> head = read_head(path);
  if (auto* failure = std::get_if<ToolFailure>(&head)) return std::move(*failure);
  std::string text = std::move(std::get<std::string>(head));
  text.resize(std::min(text.find('\n'), text.size()));
  if (!text.empty() && text.back() == '\r') text.pop_back();
  const auto printable = [](char c) { return c > ' ' && c < 127; };
  if (text.size() < MIN_LENGTH || text.size() > MAX_LENGTH ||
      !std::all_of(text.begin(), text.end(), printable)) {
    return ToolFailure{"the health secret " + path + " must begin with a line of " +
                       std::to_string(MIN_LENGTH) + " to " + std::to_string(MAX_LENGTH) +
                       " printable characters without spaces"};
  }
  return HealthSecret(std::move(text));
}

bool HealthSecret::matches(std::string_view answer) const {
  if (answer.size() != text_.size()) return false;
  unsigned char differ = 0;
  for (size_t i = 0; i < text_.size(); ++i) {
    differ |= static_cast<unsigned char>(answer[i] ^ text_[i]);
  }
  return differ == 0;
}

}  // namespace kiosk
