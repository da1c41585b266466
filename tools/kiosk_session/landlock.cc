#include "landlock.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace kiosk {
namespace {

// The kernel's interface as of ABI 6, spelt here since the C library's
// headers may be older than the kernel.
struct RulesetAttr {
  uint64_t handled_access_fs;
  uint64_t handled_access_net;
  uint64_t scoped;
};
struct __attribute__((packed)) PathBeneathAttr {
  uint64_t allowed_access;
  int32_t parent_fd;
};
constexpr uint32_t CREATE_RULESET_VERSION = 1;
constexpr int RULE_PATH_BENEATH = 1;

constexpr uint64_t FS_EXECUTE = 1 << 0;
constexpr uint64_t FS_READ_FILE = 1 << 2;
constexpr uint64_t FS_READ_DIR = 1 << 3;
// Every filesystem right ABI 5 knows, handled and so denied unless a rule
// grants it: writing, making, removing, linking, truncating, device ioctls.
constexpr uint64_t FS_ALL = (uint64_t{1} << 16) - 1;
constexpr uint64_t NET_BIND_TCP = 1 << 0;
constexpr uint64_t NET_CONNECT_TCP = 1 << 1;
constexpr uint64_t SCOPE_ABSTRACT_UNIX_SOCKET = 1 << 0;
constexpr uint64_t SCOPE_SIGNAL = 1 << 1;

std::string failed(const std::string& what) { return what + ": " + std::strerror(errno); }

std::string grant(int ruleset, const std::string& path, uint64_t access) {
  const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (fd < 0) return failed("cannot open " + path + " for its Landlock rule");
  const PathBeneathAttr rule{access, fd};
  const long added = ::syscall(SYS_landlock_add_rule, ruleset, RULE_PATH_BENEATH, &rule, 0);
  const std::string problem = added == 0 ? "" : failed("Landlock refuses a rule for " + path);
  ::close(fd);
  return problem;
}

}  // namespace

int landlock_abi() {
  const long abi = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, CREATE_RULESET_VERSION);
  return abi > 0 ? static_cast<int>(abi) : 0;
}

std::variant<LandlockRules, ToolFailure> LandlockRules::make(
    const std::vector<std::string>& executables, const std::string& dir) {
  const int abi = landlock_abi();
  if (abi < LANDLOCK_ABI_NEEDED) {
    return ToolFailure{"the kernel offers Landlock ABI " + std::to_string(abi) +
                       ", and sessions need " + std::to_string(LANDLOCK_ABI_NEEDED) +
                       " (signal and abstract-socket scoping)"};
  }
  const RulesetAttr attr{FS_ALL, NET_BIND_TCP | NET_CONNECT_TCP,
                         SCOPE_ABSTRACT_UNIX_SOCKET | SCOPE_SIGNAL};
  const long fd = ::syscall(SYS_landlock_create_ruleset, &attr, sizeof attr, 0);
  if (fd < 0) return ToolFailure{failed("cannot make a Landlock ruleset")};
  LandlockRules rules(static_cast<int>(fd));
  for (const std::string& file : executables) {
    std::string problem = grant(rules.fd_, file, FS_EXECUTE | FS_READ_FILE);
    if (!problem.empty()) return ToolFailure{std::move(problem)};
  }
  std::string problem = grant(rules.fd_, dir, FS_READ_FILE | FS_READ_DIR);
  if (!problem.empty()) return ToolFailure{std::move(problem)};
  return rules;
}

LandlockRules::~LandlockRules() {
  if (fd_ >= 0) ::close(fd_);
}

bool restrict_kiosk(int ruleset) { return ::syscall(SYS_landlock_restrict_self, ruleset, 0) == 0; }

}  // namespace kiosk
