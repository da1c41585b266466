// The built-in circuit end to end: kiosk builds around the demo circuit, a
// deployer's pickle, a multi-megabyte text and a malformed ready text.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "dialogue_texts.h"
#include "support/kiosk_output.h"
#include "support/run_kiosk.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

// Ends in its own newline; the expected output adds none.
const std::string FLAG = "flag{built into the kiosk}\n";

// Pads to sixteen digits, so 42 becomes 0000000000000042. The buffer also fits the longest 64-bit
// number, at 20 digits.
std::string pin_line(uint64_t pin) {
  char text[32];
  std::snprintf(text, sizeof text, "%016llu\n", static_cast<unsigned long long>(pin));
  return text;
}

// The fresh directory holds flag.txt but no debug.pkl, so the circuit built into `binary` decides.
RunResult play(const std::string& binary, const std::string& stdin_bytes) {
  TempDir dir;
  dir.write("flag.txt", FLAG);
  RunOptions options;
  options.working_directory = dir.path();
  options.stdin_bytes = stdin_bytes;
  return run_program(binary, options);
}

// Two near misses are refused, then the right PIN reveals the flag.
void expect_accepts_only(const std::string& binary, uint64_t pin) {
  // The first miss differs in the lowest bit alone (1234 gives 1235), the second is ten higher.
  // The right PIN comes last because the reveal ends the session.
  RunResult result = play(binary, pin_line(pin ^ 1) + pin_line(pin + 10) + pin_line(pin));
  EXPECT_EQ(result.out, PROMPT + WRONG + PROMPT + WRONG + PROMPT + FLAG);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_status, 0);
}

TEST(BuiltinCircuitEndToEndTest, DemoCircuitAcceptsTheDemoPin) {
  expect_accepts_only(KIOSK_BINARY, KIOSK_DEMO_PIN);
}

TEST(BuiltinCircuitEndToEndTest, DeployersPickleDecides) {
  expect_accepts_only(KIOSK_OTHERPIN_BINARY, KIOSK_OTHER_PIN);
  // The demo PIN must fail here, and the input then ends, hence the goodbye after a second prompt.
  RunResult result = play(KIOSK_OTHERPIN_BINARY, pin_line(KIOSK_DEMO_PIN));
  EXPECT_EQ(result.out, PROMPT + WRONG + PROMPT + GOODBYE);
}

TEST(BuiltinCircuitEndToEndTest, MultiMegabyteText) {
  std::string text = read_file_or_die(KIOSK_BIGTEXT_TEXT);
  // Without a text this large the run below would prove nothing about size.
  ASSERT_GT(text.size(), 5u << 20);
  expect_accepts_only(KIOSK_BIGTEXT_BINARY, KIOSK_DEMO_PIN);
}

TEST(BuiltinCircuitEndToEndTest, MalformedTextIsAFatalStopBeforeAnyOutput) {
  RunResult result = play(KIOSK_BADTEXT_BINARY, pin_line(KIOSK_DEMO_PIN));
  // Not even a prompt appears, although a PIN line is waiting.
  EXPECT_EQ(result.out, "");
  EXPECT_TRUE(
      stopped_with(result, "called a failed result as if it had succeeded: InvalidByte(8, 10)"))
      << result.err;
}

}  // namespace
}  // namespace kiosk
