#include "session_probe.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/flag_file.h"
#include "jail.h"
#include "kiosk_child.h"

namespace kiosk {
namespace {

// Well formed; when it happens to be right, the stand-in flag is revealed.
constexpr std::string_view PROBE_INPUT = "0000000000000000\n";
constexpr std::string_view STAND_IN_FLAG = "probe\n";
constexpr size_t REPORT_LIMIT = 4096;
// Far more than the answer to one PIN.
constexpr size_t OUTPUT_LIMIT = 65536;

struct ProbeRun {
  ChildEnd end;
  std::string report;  // the start of the kiosk's standard error
};

// Prints the text of the current errno, so it belongs straight after the call that failed.
void fail(const char* what) {
  std::fprintf(stderr, "kiosk-session: %s: %s\n", what, std::strerror(errno));
}

// A fresh directory with only the stand-in flag; removed when done.
class ProbeDirectory {
 public:
  ProbeDirectory() {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kiosk-probe.XXXXXX";
    if (::mkdtemp(path_.data()) == nullptr) {
      fail("cannot make a directory for the probe");
      // An empty path_ marks a directory that was never made: ready() turns false and the
      // destructor removes nothing.
      path_.clear();
      return;
    }
    const int fd = ::open(flag().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, STAND_IN_FLAG.data(), STAND_IN_FLAG.size()) !=
                      static_cast<ssize_t>(STAND_IN_FLAG.size())) {
      fail("cannot write the probe's stand-in flag");
    }
    if (fd >= 0) ::close(fd);
  }
  ~ProbeDirectory() {
    // The flag is unlinked before the directory, because rmdir takes only an empty one.
    if (path_.empty()) return;
    ::unlink(flag().c_str());
    ::rmdir(path_.c_str());
  }
  bool ready() const { return !path_.empty(); }
  const char* path() const { return path_.c_str(); }

 private:
  std::string flag() const { return path_ + "/" + FLAG_FILE; }
  std::string path_;
};

// The kiosk's standard error (or output): a file of `limit` bytes that can
// never grow, so that the kiosk can fill no more (its later writes fail).
// Needs no /dev, which a container's bare root may lack.
int report_file(size_t limit = REPORT_LIMIT) {
  const int fd = ::memfd_create("kiosk-probe-report", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  if (::ftruncate(fd, static_cast<off_t>(limit)) != 0 ||
      ::fcntl(fd, F_ADD_SEALS, F_SEAL_GROW | F_SEAL_SHRINK | F_SEAL_SEAL) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The most address space a measurement tries: the machine's memory.
uint64_t memory_ceiling_mb() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page_size <= 0) return MAX_SESSION_MEMORY_MB;
  // The product is taken before the shift: 2097152 pages of 4096 bytes are 8 GiB, which gives 8192
  // MB.
  return std::min(MAX_SESSION_MEMORY_MB,
                  static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size) >> 20);
}

// In `jail` when given (which knows its own DIR), else in `given_dir` or a
// fresh directory.
std::optional<ProbeRun> run_probe(const char* kiosk, const SessionLimits& limits,
                                  const char* given_dir = nullptr, const Jail* jail = nullptr) {
  std::optional<ProbeDirectory> fresh;
  if (given_dir == nullptr && jail == nullptr && !fresh.emplace().ready()) return std::nullopt;
  const char* dir = given_dir != nullptr ? given_dir : fresh->path();
  int input[2];
  if (::pipe2(input, O_CLOEXEC) != 0) return fail("cannot make a pipe"), std::nullopt;
  [[maybe_unused]] ssize_t written = ::write(input[1], PROBE_INPUT.data(), PROBE_INPUT.size());
  ::close(input[1]);
  const int output = report_file(OUTPUT_LIMIT);
  const int report = report_file();
  std::optional<ProbeRun> run;
  if (output >= 0 && report >= 0) {
    auto child = [&]() -> std::optional<KioskChild> {
      if (jail != nullptr) return jail->start(input[0], output, report, limits);
      auto plan = limits.sandbox ? plan_sandbox(kiosk, dir) : std::nullopt;
      if (limits.sandbox && !plan) return std::nullopt;
      return KioskChild::start(kiosk, dir, input[0], output, report, limits,
                               plan ? &*plan : nullptr);
    }();
    if (child) {
      run.emplace();
      run->end = child->wait(Clock::now() + std::chrono::seconds(limits.seconds));
      run->report.resize(REPORT_LIMIT);
      const ssize_t n = ::pread(report, run->report.data(), REPORT_LIMIT, 0);
      run->report.resize(n > 0 ? static_cast<size_t>(n) : 0);
      run->report.resize(std::min(run->report.size(), run->report.find('\0')));
    }
  } else {
    fail("cannot prepare the probe's output");
  }
  for (int fd : {input[0], output, report}) {
    if (fd >= 0) ::close(fd);
  }
  return run;
}

std::optional<bool> answers(const char* kiosk, SessionLimits limits, uint64_t memory_mb,
                            const char* dir = nullptr, const Jail* jail = nullptr) {
  limits.memory_mb = memory_mb;
  auto run = run_probe(kiosk, limits, dir, jail);
  if (!run) return std::nullopt;
  return run->end.answered();
}

// With all the memory of the machine, the kiosk must answer: otherwise no
// limit helps.
bool answers_unlimited(const char* kiosk, const SessionLimits& limits, const Jail* jail = nullptr) {
  SessionLimits unlimited = limits;
  unlimited.memory_mb = memory_ceiling_mb();
  auto run = run_probe(kiosk, unlimited, nullptr, jail);
  if (!run) return false;
  if (run->end.answered()) return true;
  std::fprintf(stderr,
               "kiosk-session: %s does not answer a PIN even with %llu MB of address space (the "
               "machine's memory): %s\n",
               kiosk, static_cast<unsigned long long>(unlimited.memory_mb),
               run->end.outcome(unlimited).c_str());
  std::fwrite(run->report.data(), 1, run->report.size(), stderr);
  return false;
}

}  // namespace

int probe_command(const char* kiosk, const SessionLimits& limits, const char* dir,
                  const Jail* jail) {
  auto answered = answers(kiosk, limits, limits.memory_mb, dir, jail);
  if (!answered) return 1;
  if (*answered) return 0;
  if (!answers_unlimited(kiosk, limits, jail)) return 1;
  std::fprintf(stderr,
               "kiosk-session: a session needs more than %llu MB of address space; raise "
               "--memory\n",
               static_cast<unsigned long long>(limits.memory_mb));
  return 1;
}

int measure_command(const char* kiosk, const SessionLimits& limits) {
  if (!answers_unlimited(kiosk, limits)) return 1;
  // Doubling finds a limit that holds, halving the gap then the smallest.
  uint64_t too_small = 0;
  uint64_t enough = 16;
  for (;;) {
    auto answered = answers(kiosk, limits, enough);
    if (!answered) return 1;
    if (*answered) break;
    // Stops the search when even the ceiling fails this time; doubling is clipped there and would
    // repeat the same run forever.
    if (enough >= memory_ceiling_mb()) {
      std::fprintf(stderr, "kiosk-session: a session needs more than %llu MB of address space\n",
                   static_cast<unsigned long long>(enough));
      return 1;
    }
    too_small = enough;
    enough = std::min(enough * 2, memory_ceiling_mb());
  }
  // too_small has failed (or is the untried 0) and enough has answered, and each run halves the
  // gap. From 64 and 128 the first middle is 96, and six runs leave neighbours. This relies on a
  // kiosk that answers under one limit also answering under larger ones.
  while (enough - too_small > 1) {
    const uint64_t middle = too_small + (enough - too_small) / 2;
    auto answered = answers(kiosk, limits, middle);
    if (!answered) return 1;
    (*answered ? enough : too_small) = middle;
  }
  std::printf("%llu\n", static_cast<unsigned long long>(enough));
  return 0;
}

}  // namespace kiosk
