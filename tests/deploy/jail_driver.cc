// A stand-in server for the jail's tests: makes one Jail, says its words,
// starts a session on each pair of descriptors given, and reports each end.
//   jail-driver [--landlock | --allow-landlock] [--users FIRST COUNT GID]
//               [--repeat N] KIOSK DIR IN OUT [IN OUT ...]
// Prints "isolation WORDS", then "ended K OUTCOME" per session. --repeat
// first runs N sessions one after another on the first pair, each to its
// end, as a measure of what starting one costs.
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "kiosk_session/jail.h"

int main(int argc, char** argv) {
  using namespace kiosk;
  JailSettings settings;
  int repeat = 0;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    const std::string option = argv[at];
    if (option == "--landlock") {
      settings.try_namespaces = false;
    } else if (option == "--allow-landlock") {
      settings.allow_landlock = true;
    } else if (option == "--repeat" && at + 1 < argc) {
      repeat = std::atoi(argv[++at]);
    } else if (option == "--users" && at + 3 < argc) {
      settings.users.first_uid = static_cast<uid_t>(std::atoi(argv[++at]));
      settings.users.count = static_cast<uint32_t>(std::atoi(argv[++at]));
      settings.users.gid = static_cast<gid_t>(std::atoi(argv[++at]));
    } else {
      std::fprintf(stderr, "jail-driver: unknown option %s\n", argv[at]);
      return 2;
    }
  }
  if (argc - at < 4 || (argc - at) % 2 != 0) {
    std::fprintf(stderr, "usage: jail-driver [options] KIOSK DIR IN OUT [IN OUT ...]\n");
    return 2;
  }
  settings.kiosk = argv[at];
  settings.dir = argv[at + 1];
  auto made = Jail::make(settings);
  if (auto* failure = std::get_if<ToolFailure>(&made)) {
    std::fprintf(stderr, "jail-driver: %s\n", failure->message.c_str());
    return 1;
  }
  const Jail& jail = std::get<Jail>(made);
  std::printf("isolation %s\n", jail.words().c_str());
  std::fflush(stdout);
  SessionLimits limits;
  for (int k = 0; k < repeat; ++k) {
    auto child = jail.start(std::atoi(argv[at + 2]), std::atoi(argv[at + 3]), 2, limits);
    if (!child) return 1;
    child->wait(Clock::now() + std::chrono::seconds(limits.seconds));
  }
  std::vector<std::optional<KioskChild>> children;
  for (int i = at + 2; i + 1 < argc; i += 2) {
    const int in = std::atoi(argv[i]);
    const int out = std::atoi(argv[i + 1]);
    children.push_back(jail.start(in, out, 2, limits));
    ::close(in);
    ::close(out);
    if (!children.back()) return 1;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(limits.seconds);
  for (size_t k = 0; k < children.size(); ++k) {
    const ChildEnd end = children[k]->wait(deadline);
    std::printf("ended %zu %s\n", k, end.outcome(limits).c_str());
  }
  return 0;
}
