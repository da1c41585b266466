// The server's log: a kiosk's stderr quoted line by line under its session
// and kept to a few KB, and refusals under a flood summed once a second.
#include "kiosk_server/server_log.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

namespace kiosk {
namespace {

// What is written to descriptor 2 while `work` runs.
template <typename Work>
std::string logged(Work work) {
  const int memory = ::memfd_create("log", MFD_CLOEXEC);
  const int saved = ::dup(2);
  ::dup2(memory, 2);
  work();
  ::dup2(saved, 2);
  ::close(saved);
  std::string text(1 << 20, '\0');
  const ssize_t n = ::pread(memory, text.data(), text.size(), 0);
  ::close(memory);
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

TEST(KioskStderr, QuotedUnderItsSessionAndBounded) {
  struct Case {
    const char* what;
    std::vector<std::string> writes;
    std::string expected;
  };
  const std::string forged = "kiosk-server: session 9 1.2.3.4:5 from a to b: status 0\n";
  const Case cases[] = {
      {"a line", {"stop\n"}, "kiosk-server: session 7 stderr: \"stop\"\n"},
      {"a line in pieces", {"st", "op\nmore"},
       "kiosk-server: session 7 stderr: \"stop\"\nkiosk-server: session 7 stderr: \"more\"\n"},
      {"a forged log line stays inside the quotes", {forged},
       "kiosk-server: session 7 stderr: \"kiosk-server: session 9 1.2.3.4:5 from a to b: "
       "status 0\"\n"},
      {"control bytes are escaped", {"a\rb\x1b[2J\n"},
       "kiosk-server: session 7 stderr: \"a\\rb\\u{1b}[2J\"\n"},
      {"past the kept bytes only a count",
       {std::string(KioskStderr::KEPT, 'e'), std::string(1000, 'f')},
       "", /* checked by size below */},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string log = logged([&] {
      KioskStderr kept;
      for (const std::string& bytes : c.writes) kept.add(7, bytes);
      kept.finish(7);
    });
    if (!c.expected.empty()) {
      EXPECT_EQ(log, c.expected);
      continue;
    }
    EXPECT_LT(log.size(), KioskStderr::KEPT + 4096);
    EXPECT_NE(log.find("1000 more bytes dropped (4096 are kept)"), std::string::npos) << log;
    EXPECT_EQ(log.find('f'), std::string::npos) << "no byte past the kept ones";
  }
}

TEST(FloodTally, OneWholeLineASecondThenASummary) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::time_point{} + 100s;
  const std::string log = logged([&] {
    FloodTally tally;
    for (int k = 0; k < 1000; ++k) {
      tally.add(FloodTally::PerSource, "refused " + std::to_string(k), start + k * 1ms);
    }
    tally.add(FloodTally::Unplayed, "closed", start + 2ms);
    EXPECT_EQ(tally.flush(start + 500ms), start + 1s) << "held until its second is over";
    EXPECT_EQ(tally.flush(start + 1s), std::nullopt);
  });
  EXPECT_EQ(log.find("refused 1\n"), std::string::npos);
  EXPECT_EQ(log.find("kiosk-server: refused 0\n"), 0U);
  EXPECT_NE(log.find("not logged one by one: 999 refused over --per-source, 1 closed by their "
                     "player before a line\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 2);
}

}  // namespace
}  // namespace kiosk
