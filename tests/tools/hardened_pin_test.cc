// kiosk-circuit pin --hardened: the cipher against its published vector, the
// gate-built image against the software one, the real kiosk, and a solver
// that inverts few rounds.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "analysis/answer_cone.h"
#include "circuit_cli/check_report.h"
#include "generators/hardened_pin_circuit.h"
#include "generators/pin_circuit.h"
#include "generators/speck64.h"
#include "pickle/pickle_writer.h"
#include "solve/opening_pins.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

TEST(HardenedPinTest, Speck64MatchesItsPublishedTestVector) {
  const Speck64Key key = {0x03020100, 0x0b0a0908, 0x13121110, 0x1b1a1918};
  const std::vector<uint32_t> round_keys = speck64_round_keys(key, SPECK64_ROUNDS);
  EXPECT_EQ(speck64_encrypt(0x3b7265747475432d, round_keys), 0x8c6fa548454e028bu);
}

// A circuit accepts its own PIN only when all 64 bits of the image that its
// gates compute equal the software image; a flipped bit must change it.
TEST(HardenedPinTest, TheGatesComputeTheImageAtEveryRoundCount) {
  std::mt19937_64 rng(27);
  for (int rounds : {1, 2, 5, SPECK64_ROUNDS}) {
    SCOPED_TRACE(rounds);
    for (int trial = 0; trial < 10; ++trial) {
      const uint64_t pin = rng() % (LARGEST_PIN + 1);
      const Circuit circuit = make_hardened_pin_circuit(pin, rounds);
      const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(circuit);
      ASSERT_TRUE(std::holds_alternative<AnswerCone>(cone));
      EXPECT_TRUE(cone_value(std::get<AnswerCone>(cone), pin));
      EXPECT_FALSE(cone_value(std::get<AnswerCone>(cone), pin ^ uint64_t{1} << (rng() % 64)));
    }
    // Well formed: every attempt answers and the wiring holds no finding.
    const CheckResult check =
        check_circuit("c", write_circuit_pickle(make_hardened_pin_circuit(0, rounds)));
    EXPECT_TRUE(check.every_attempt_answers);
    EXPECT_NE(check.report.find("wiring: no findings\n"), std::string::npos) << check.report;
  }
}

TEST(HardenedPinTest, TheRealKioskAcceptsThePinAndRefusesOthers) {
  const uint64_t pin = 3141592653589793;
  TempDir dir;
  const std::string file = dir.file("hardened.pkl");
  const RunResult written = run_tool({"pin", pin_digits(pin), "--hardened", "-o", file});
  ASSERT_EQ(written.exit_status, 0) << written.err;
  const std::string pickle = read_file_or_die(file);
  EXPECT_EQ(pickle.find(pin_digits(pin)), std::string::npos);
  EXPECT_TRUE(revealed(run_kiosk_on(pickle, pin_digits(pin) + "\n")));
  std::mt19937_64 rng(16);
  std::string others = pin_digits(pin - 1) + "\n" + pin_digits(pin + 1) + "\n";
  for (int i = 0; i < 97; ++i) others += pin_digits(rng() % (LARGEST_PIN + 1)) + "\n";
  const RunResult refused = run_kiosk_on(pickle, others);
  EXPECT_FALSE(revealed(refused));
  EXPECT_EQ(refused.exit_status, 0);
}

TEST(HardenedPinTest, SolveFindsThePinOfTwoRounds) {
  const uint64_t pin = 1234567890123456;
  TempDir dir;
  const std::string file = dir.file("two_rounds.pkl");
  ASSERT_EQ(
      run_tool({"pin", pin_digits(pin), "--hardened", "--rounds", "2", "-o", file}).exit_status, 0);
  const RunResult solved = run_tool({"solve", file, "--expect", pin_digits(pin)});
  EXPECT_EQ(solved.exit_status, 0) << solved.err;
  EXPECT_EQ(solved.out, pin_digits(pin) + "\nexactly 1 PIN opens the kiosk\n");
}

// A budget far too short for the full cipher: the verdict admits it, and an
// expectation cannot pass on it.
TEST(HardenedPinTest, SolveTellsWhenItRunsOutOfTime) {
  TempDir dir;
  const std::string file = dir.file("full.pkl");
  ASSERT_EQ(run_tool({"pin", pin_digits(77), "--hardened", "-o", file}).exit_status, 0);
  const RunResult plain = run_tool({"solve", file, "--time-limit", "0.05"});
  EXPECT_EQ(plain.exit_status, 0);
  EXPECT_TRUE(plain.out.starts_with("unknown after 0.")) << plain.out;
  const RunResult expected =
      run_tool({"solve", file, "--time-limit", "0.05", "--expect", pin_digits(77)});
  EXPECT_EQ(expected.exit_status, 1);
}

TEST(HardenedPinTest, RoundsOutOfRangeOrWithoutHardenedAreUsageErrors) {
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--hardened", "--rounds", "0"},
        {"--hardened", "--rounds", "28"},
        {"--hardened", "--rounds", "two"},
        {"--rounds", "5"}}) {
    std::vector<std::string> command = {"pin", pin_digits(5)};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const RunResult run = run_tool(command);
    EXPECT_EQ(run.exit_status, 2);
    EXPECT_NE(run.err.find("--rounds"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
}  // namespace kiosk
