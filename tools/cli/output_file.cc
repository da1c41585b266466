#include "cli/output_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace kiosk {
namespace {

// The mode a new file gets from open(2) with 0666 under the process's umask.
mode_t default_file_mode() {
  // umask() can only be read by setting it, so the old mask is put back at once. With a mask of
  // 022 the result is 0644.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

}  // namespace

OutputFile::OutputFile(std::string_view tool, std::string path)
    : tool_(tool), path_(std::move(path)) {}

OutputFile::~OutputFile() {
  // After a failure this is a second discard(), which finds file_ null and temporary_ empty and
  // does nothing.
  if (!committed_) discard();
}

bool OutputFile::open() {
  if (path_ == "-") {
    file_ = stdout;
    return true;
  }
  struct stat target;
  const bool exists = ::stat(path_.c_str(), &target) == 0;
  // Renaming over a device or pipe would put a regular file in its place, so such a target is
  // opened directly and temporary_ stays empty.
  if (exists && !S_ISREG(target.st_mode)) {
    file_ = std::fopen(path_.c_str(), "wb");
    return file_ != nullptr || fail();
  }
  // A file that may not be written stays so, though its directory would
  // let the rename replace it.
  if (exists && ::access(path_.c_str(), W_OK) != 0) return fail();
  // A symbolic link stays, and the file it names is replaced.
  if (exists) {
    if (char* resolved = ::realpath(path_.c_str(), nullptr)) {
      target_ = resolved;
      std::free(resolved);
    }
  }
  if (target_.empty()) target_ = path_;
  const size_t slash = target_.rfind('/');
  // The temporary file shares the target's directory because rename() cannot cross file systems:
  // "out/a.bin" gives "out/.a.bin.XXXXXX", and mkstemp() fills in the X's in place.
  temporary_ = (slash == std::string::npos ? std::string() : target_.substr(0, slash + 1)) + "." +
               target_.substr(slash == std::string::npos ? 0 : slash + 1) + ".XXXXXX";
  const int fd = ::mkstemp(temporary_.data());
  if (fd < 0) {
    temporary_.clear();
    return fail();
  }
  // The new file takes the mode that the one it replaces had.
  if (::fchmod(fd, exists ? target.st_mode & 07777 : default_file_mode()) != 0 ||
      (file_ = ::fdopen(fd, "wb")) == nullptr) {
    // file_ is still null here, so discard() would not close fd. close() may change errno, which
    // fail() needs for the reason.
    const int error = errno;
    ::close(fd);
    errno = error;
    return fail();
  }
  return true;
}

bool OutputFile::write(std::string_view bytes) {
  if (failure_) return false;
  if (file_ == nullptr && !open()) return false;
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) {
    return fail();
  }
  return true;
}

bool OutputFile::commit() {
  // An empty write opens the output if nothing has yet, so a tool with no bytes still creates its
  // file; it also reports an earlier failure.
  if (!write({})) return false;
  if (std::fflush(file_) != 0 || std::ferror(file_)) return fail();
  if (temporary_.empty()) {
    if (file_ != stdout && std::fclose(std::exchange(file_, nullptr)) != 0) return fail();
    committed_ = true;
    return true;
  }
  // The data is synced before the rename, so that a crash cannot leave the target's name on a file
  // whose contents had not reached the disk.
  if (::fsync(::fileno(file_)) != 0) return fail();
  // file_ is cleared before the result is known, since a stream is gone even when fclose() fails
  // and discard() must not close it again.
  if (std::fclose(std::exchange(file_, nullptr)) != 0) return fail();
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return fail();
  temporary_.clear();
  committed_ = true;
  return true;
}

bool OutputFile::fail() {
  const int error = errno;
  discard();
  failure_ = ToolFailure{tool_ + ": cannot write " + path_ + ": " + std::strerror(error)};
  return false;
}

void OutputFile::discard() {
  if (file_ != nullptr && file_ != stdout) std::fclose(file_);
  file_ = nullptr;
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

std::optional<ToolFailure> write_tool_output(std::string_view tool, const std::string& path,
                                             std::string_view bytes) {
  OutputFile out(tool, path);
  if (out.write(bytes) && out.commit()) return std::nullopt;
  return out.failure();
}

std::optional<ToolFailure> refuse_binary_on_terminal(std::string_view tool, const std::string& path,
                                                     std::string_view what) {
  if (path != "-" || ::isatty(STDOUT_FILENO) != 1) return std::nullopt;
  return ToolFailure{std::string(tool) + ": refusing to write " + std::string(what) +
                         " to a terminal: name a file with -o FILE, or pipe the output",
                     EXIT_USAGE};
}

}  // namespace kiosk
