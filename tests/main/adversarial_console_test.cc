// Hostile console input and surroundings end to end: a 100 MB line, input
// that arrives one byte at a time, any mix of lines against the attempt
// limit, a flag.txt that must not be touched before the right PIN, and a
// debug.pkl that needs more memory than the process may have.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <random>
#include <string>

#include "base/sanitizer.h"
#include "dialogue_texts.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/substrings.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

const std::string FLAG = "flag{patience}";

std::string demo_pin_line() { return std::to_string(KIOSK_DEMO_PIN) + "\n"; }

TEST(AdversarialConsoleTest, HundredMegabyteLineWithoutNewline) {
  constexpr size_t LINE = 100u << 20;
  TempDir dir;
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = std::string(LINE, '7');
  options.time_limit_seconds = 120;
  RunResult result = run_kiosk(options);
  EXPECT_EQ(result.out, PROMPT + NEED_16 + PROMPT + GOODBYE);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
  // The line's buffer grows geometrically: at its last growth the old and
  // the new buffer are both alive. The sanitizer's quarantine keeps the
  // earlier buffers as well.
  const long limit_kb = static_cast<long>(LINE / 1024) * (UNDER_ADDRESS_SANITIZER ? 4 : 3);
  EXPECT_LT(result.max_rss_kb, limit_kb);
}

// The same input, all at once and one byte per read, gives the same run.
TEST(AdversarialConsoleTest, TrickledInputBehavesAsInputAtOnce) {
  struct Case {
    const char* name;
    std::string input;
    std::string expected_out;
  };
  const std::string pin = demo_pin_line();
  const Case cases[] = {
      {"refusals of every kind, then the right PIN",
       "123\n \t1234-5678-901234\r\n\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\n"
       "1234567890123456\n\u3000" +
           pin,
       PROMPT + NEED_16 + PROMPT + NOT_A_PIN + PROMPT + NOT_A_PIN + PROMPT + WRONG + PROMPT + FLAG +
           "\n"},
      {"a last line without newline", "1234567890123456\n1234567890123457",
       PROMPT + WRONG + PROMPT + WRONG + PROMPT + GOODBYE},
      {"a line that is not UTF-8", "12\ncaf\xc3\n", PROMPT + NEED_16 + PROMPT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RunResult runs[2];
    for (size_t trickle : {size_t{0}, size_t{1}}) {
      TempDir dir;
      dir.write("flag.txt", FLAG);
      RunOptions options;
      options.working_directory = dir.path();
      options.stdin_bytes = c.input;
      options.stdin_trickle = trickle;
      options.time_limit_seconds = 60;
      runs[trickle] = run_kiosk(options);
    }
    EXPECT_EQ(runs[0].out, c.expected_out);
    EXPECT_EQ(runs[1].out, runs[0].out);
    EXPECT_EQ(runs[1].err, runs[0].err);
    EXPECT_EQ(runs[1].exit_status, runs[0].exit_status);
    EXPECT_EQ(runs[1].signal, 0);
  }
}

// Lines of every kind but empty ones, in random order: exactly 100 prompts.
TEST(AdversarialConsoleTest, NeverMoreThanAHundredAttempts) {
  const std::string kinds[] = {"1\n",
                               "1234567890123456\n",
                               "+123456789012345\n",
                               " x \n",
                               "12345678901234567890\n",
                               "12345678901234\u00e9\n",
                               "-123456789012345\n",
                               std::string(9000, '5') + "\n"};
  std::mt19937 rng(100);
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    std::string input;
    for (int i = 0; i < 250; ++i) input += kinds[rng() % std::size(kinds)];
    TempDir dir;
    RunOptions options;
    options.working_directory = dir.path();
    options.stdin_bytes = input;
    RunResult result = run_kiosk(options);
    EXPECT_EQ(occurrences(result.out, PROMPT), 100u);
    EXPECT_EQ(occurrences(result.out, GOODBYE), 0u);
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_EQ(result.err, "");
  }
}

// A FIFO with no writer blocks whoever opens it; a missing file fails the
// open. Neither may matter before the right PIN.
TEST(AdversarialConsoleTest, FlagIsNotTouchedBeforeTheRightPin) {
  for (bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "a FIFO with no writer" : "no flag.txt");
    TempDir dir;
    if (fifo) {
      ASSERT_EQ(::mkfifo(dir.file("flag.txt").c_str(), 0600), 0);
    }
    RunOptions options;
    options.working_directory = dir.path();
    options.stdin_bytes = repeat("1234567890123456\n", 99) + "12\n";
    options.time_limit_seconds = 30;
    RunResult result = run_kiosk(options);
    EXPECT_EQ(result.signal, 0) << "blocked";
    EXPECT_EQ(result.out, repeat(PROMPT + WRONG, 99) + PROMPT + NEED_16);
    EXPECT_EQ(result.exit_status, 0);
  }
}

// Eight million values on the machine's stack take sixteen bytes each: far
// more than the file's size, and more than the process may have.
TEST(AdversarialConsoleTest, DebugFileNeedingMoreMemoryThanAllowedAborts) {
  // The abort and its report come from the kiosk's own allocation functions,
  // which the sanitizers replace by theirs; their shadow memory also needs
  // more address space than the limit below.
  if (UNDER_ADDRESS_SANITIZER)
    GTEST_SKIP() << "the sanitizers replace the kiosk's allocation functions";
  TempDir dir;
  dir.write("debug.pkl", "(" + std::string(8u << 20, 'N') + "l.");
  RunOptions options;
  options.working_directory = dir.path();
  options.address_space_limit = 96L << 20;
  EXPECT_EQ(out_of_memory_abort_mismatch(run_kiosk(options), BANNER, 1000000u), "");
}

}  // namespace
}  // namespace kiosk
