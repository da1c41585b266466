/*
 * Reduces a connection's address to a prefix and claims one fixed-size record of a shared file for
 * it. Two locks divide the work: a flock on the whole file makes counting and claiming one step,
 * and a lock on the record itself outlives it and marks the slot as held. The text stays in the
 * file when a slot is given up, so a record counts against its prefix only while it is locked.
 */
#include "source_slots.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kiosk {
namespace {

// A slot is a record holding its prefix's text, owned while write-locked
// through the open file description that took it.
constexpr size_t RECORD = 64;

// Clears every bit after the first `bits`, in network byte order. With 20 bits of an IPv4 address,
// bytes 0 and 1 stay, byte 2 is masked with 0xf0 and byte 3 becomes 0.
void keep_prefix(unsigned char* bytes, size_t size, uint64_t bits) {
  for (size_t i = 0; i < size; ++i) {
    const uint64_t first = i * 8;
    if (first >= bits) {
      bytes[i] = 0;
    } else if (bits - first < 8) {
      bytes[i] &= static_cast<unsigned char>(0xff << (8 - (bits - first)));
    }
  }
}

bool locked(int fd, size_t index) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(index * RECORD);
  lock.l_len = RECORD;
  // A failed query counts as locked, so a slot in doubt is not handed out. The query reports only
  // locks of other open file descriptions, which fits here because the caller has just opened its
  // own.
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

SlotAnswer failed(const std::string& what, int fd) {
  // The message is built before close, which may change errno.
  const std::string detail = what + ": " + std::strerror(errno);
  if (fd >= 0) ::close(fd);
  return {SlotAnswer::Failed, detail};
}

}  // namespace

std::optional<std::string> source_prefix(int fd, const SourceLimits& limits) {
  sockaddr_storage address{};
  socklen_t size = sizeof address;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = {};
  if (address.ss_family == AF_INET6) {
    in6_addr v6 = reinterpret_cast<const sockaddr_in6&>(address).sin6_addr;
    if (IN6_IS_ADDR_V4MAPPED(&v6)) {
      in_addr v4;
      std::memcpy(&v4, v6.s6_addr + 12, sizeof v4);
      keep_prefix(reinterpret_cast<unsigned char*>(&v4), sizeof v4, limits.prefix4);
      ::inet_ntop(AF_INET, &v4, text, sizeof text);
      return std::string(text) + "/" + std::to_string(limits.prefix4);
    }
    keep_prefix(v6.s6_addr, sizeof v6.s6_addr, limits.prefix6);
    ::inet_ntop(AF_INET6, &v6, text, sizeof text);
    return std::string(text) + "/" + std::to_string(limits.prefix6);
  }
  if (address.ss_family != AF_INET) return std::nullopt;
  in_addr v4 = reinterpret_cast<const sockaddr_in&>(address).sin_addr;
  keep_prefix(reinterpret_cast<unsigned char*>(&v4), sizeof v4, limits.prefix4);
  ::inet_ntop(AF_INET, &v4, text, sizeof text);
  return std::string(text) + "/" + std::to_string(limits.prefix4);
}

SlotAnswer take_source_slot(const std::string& prefix, const SourceLimits& limits) {
  if (limits.table.empty()) return {SlotAnswer::Unlimited, ""};
  // There is no O_CREAT: the table must already exist. O_NOFOLLOW refuses a symbolic link as the
  // last path component.
  const int fd = ::open(limits.table.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return failed("cannot open " + limits.table, -1);
  struct stat status;
  if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    // A wrong file type sets no errno, so one is supplied for failed() to print.
    errno = EINVAL;
    return failed(limits.table + " is not a regular file", fd);
  }
  // One taker at a time: counting and taking are one step.
  if (::flock(fd, LOCK_EX) != 0) return failed("cannot lock " + limits.table, fd);
  // Starts zeroed, so a file shorter than the full table reads as empty records at its end.
  std::vector<char> table(limits.max_sessions * RECORD, '\0');
  const ssize_t n = ::pread(fd, table.data(), table.size(), 0);
  if (n < 0) return failed("cannot read " + limits.table, fd);
  uint64_t held = 0;
  std::optional<size_t> free;
  for (size_t i = 0; i < limits.max_sessions; ++i) {
    const std::string_view record(table.data() + i * RECORD, RECORD);
    const bool same = record.substr(0, record.find('\0')) == prefix;
    // Once a free record is known, records of other prefixes can change nothing, and their lock
    // query is skipped.
    if (!same && free) continue;
    const bool taken = locked(fd, i);
    if (same && taken) ++held;
    if (!taken && !free) free = i;
  }
  if (held >= limits.per_source || !free) {
    ::close(fd);
    return {SlotAnswer::Refused, prefix};
  }
  // Copying at most 63 bytes leaves a zero at the end, where the scan above stops reading the
  // text.
  char record[RECORD] = {};
  prefix.copy(record, RECORD - 1);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(*free * RECORD);
  lock.l_len = RECORD;
  if (::pwrite(fd, record, RECORD, lock.l_start) != static_cast<ssize_t>(RECORD) ||
      ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    return failed("cannot take a slot in " + limits.table, fd);
  }
  ::flock(fd, LOCK_UN);
  // The descriptor stays open because it carries the record's lock; closing it would give up the
  // slot.
  return {SlotAnswer::Taken, prefix, fd};
}

}  // namespace kiosk
