// kiosk-session: runs one kiosk session under its limits on the connection
// that a per-connection server (tcpsvd, systemd's socket units) hands it as
// descriptors 0 and 1; or probes what a session needs before serving.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "serve_session.h"
#include "session_limits.h"
#include "session_probe.h"

namespace {

constexpr std::string_view USAGE =
    "usage: kiosk-session [--probe | --measure] [--timeout SECONDS] [--memory MEGABYTES] [--] "
    "KIOSK\n"
    "\n"
    "Runs KIOSK in the current directory (which holds flag.txt) for the player on descriptors\n"
    "0 and 1, passes every byte of its output on, and logs one line per session on stderr.\n"
    "  --timeout SECONDS    wall-clock limit, also the CPU limit (1-86400, default 60)\n"
    "  --memory MEGABYTES   address-space limit, 0 for none (0-1048576, default 64)\n"
    "  --probe              instead, run KIOSK once with one PIN in an empty directory under\n"
    "                       these limits: status 0 when it answers, else 1 and why\n"
    "  --measure            instead, print the smallest --memory under which it answers\n";

enum class Mode { Serve, Probe, Measure };

int usage_error(std::string_view problem) {
  std::fprintf(stderr, "kiosk-session: %.*s\n%.*s", static_cast<int>(problem.size()),
               problem.data(), static_cast<int>(USAGE.size()), USAGE.data());
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kiosk;
  Mode mode = Mode::Serve;
  SessionLimits limits;
  std::vector<const char*> positional;
  bool options_ended = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_ended || arg.empty() || arg[0] != '-') {
      positional.push_back(argv[i]);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg == "--help" || arg == "-h") {
      std::fwrite(USAGE.data(), 1, USAGE.size(), stdout);
      return 0;
    } else if (arg == "--probe") {
      mode = Mode::Probe;
    } else if (arg == "--measure") {
      mode = Mode::Measure;
    } else if (arg == "--timeout" || arg == "--memory") {
      if (i + 1 == argc) return usage_error(std::string(arg) + " needs a value");
      const std::string_view value = argv[++i];
      const bool timeout = arg == "--timeout";
      const auto number = timeout ? parse_decimal(value, 1, MAX_SESSION_SECONDS)
                                  : parse_decimal(value, 0, MAX_SESSION_MEMORY_MB);
      if (!number) {
        const std::string range = timeout ? "1 to " + std::to_string(MAX_SESSION_SECONDS)
                                          : "0 to " + std::to_string(MAX_SESSION_MEMORY_MB);
        return usage_error(std::string(arg) + " takes a whole decimal number from " + range +
                           ", not '" + std::string(value) + "'");
      }
      (timeout ? limits.seconds : limits.memory_mb) = *number;
    } else {
      return usage_error("unknown option " + std::string(arg));
    }
  }
  if (positional.size() != 1) return usage_error("give one KIOSK");
  // The probe runs the kiosk in a directory of its own.
  const std::unique_ptr<char, decltype(&std::free)> kiosk(::realpath(positional[0], nullptr),
                                                          &std::free);
  if (!kiosk) {
    std::fprintf(stderr, "kiosk-session: cannot find %s: %s\n", positional[0],
                 std::strerror(errno));
    return 1;
  }
  switch (mode) {
    case Mode::Probe: return probe_command(kiosk.get(), limits);
    case Mode::Measure: return measure_command(kiosk.get(), limits);
    case Mode::Serve: break;
  }
  return serve_session(kiosk.get(), limits);
}
