// kiosk-session: runs one kiosk session under its limits and jail on the
// connection that an inetd-style server hands it as descriptors 0 and 1; or
// probes and measures what a session needs before serving (serve-kiosk, the
// container's build). It counts no sessions by source: kiosk-server does, and
// serves without it.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "serve_session.h"
#include "session_options.h"
#include "session_probe.h"

int main(int argc, char** argv) {
  using namespace kiosk;
  auto parsed = parse_session_options(argc, argv);
  if (const int* status = std::get_if<int>(&parsed)) return *status;
  const SessionOptions& options = std::get<SessionOptions>(parsed);
  if (options.mode() == Mode::Check) {
    const std::string settings = session_settings(options);
    std::fwrite(settings.data(), 1, settings.size(), stdout);
    return 0;
  }
  // The probe runs the kiosk in a directory of its own.
  const std::unique_ptr<char, decltype(&std::free)> kiosk(
      ::realpath(options.kiosk.c_str(), nullptr), &std::free);
  if (!kiosk) {
    std::fprintf(stderr, "kiosk-session: cannot find %s: %s\n", options.kiosk.c_str(),
                 std::strerror(errno));
    return 1;
  }
  switch (options.mode()) {
    case Mode::Probe: return probe_command(kiosk.get(), options.limits);
    case Mode::Measure: return measure_command(kiosk.get(), options.limits);
    case Mode::Serve:
    case Mode::Check: break;
  }
  return serve_session(kiosk.get(), options.limits);
}
