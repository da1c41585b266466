// Landlock's rules for a kiosk outside namespaces of its own: execute the
// kiosk, read its directory and libraries, nothing else; no TCP; no signal
// or abstract socket beyond its own domain. Made once, applied per kiosk.
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "cli/tool_failure.h"

namespace kiosk {

// The Landlock ABI the kernel offers; 0 where it offers none.
int landlock_abi();

// The oldest ABI whose rules hold what a session needs: signal and
// abstract-socket scoping came with 6, TCP rules with 4.
inline constexpr int LANDLOCK_ABI_NEEDED = 6;

// A ruleset held open for the server's life; each kiosk enters it before
// exec with restrict_kiosk(), which makes a domain of its own every time.
class LandlockRules {
 public:
  // `executables` may be executed and read (the kiosk, its loader and
  // libraries), `dir` and what lies in it read; or what failed.
  static std::variant<LandlockRules, ToolFailure> make(const std::vector<std::string>& executables,
                                                       const std::string& dir);
  LandlockRules(LandlockRules&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  LandlockRules& operator=(LandlockRules&&) = delete;
  ~LandlockRules();

  int fd() const { return fd_; }

 private:
  explicit LandlockRules(int fd) : fd_(fd) {}
  int fd_;
};

// In the kiosk's process, after no_new_privs: the rules of `ruleset` for
// good. False when the kernel refuses them.
bool restrict_kiosk(int ruleset);

}  // namespace kiosk
