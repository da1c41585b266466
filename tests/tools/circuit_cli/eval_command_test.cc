// kiosk-circuit eval: PINs evaluated 64 at a time agree with one kiosk
// evaluation per PIN.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "analysis/pin_sweep.h"
#include "analysis/run_verdict.h"
#include "circuit/circuit.h"
#include "eval/queue_evaluator.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"
#include "support/test_files.h"
#include "tool_runs.h"

namespace kiosk {
namespace {

using namespace testing;

// "PIN true", "PIN false" or "PIN fatal: MESSAGE", one evaluation each.
std::string expected_line(const Circuit& circuit, uint64_t pin) {
  // The circuit is const and serves many PINs, so every evaluation works on a copy of its own and
  // one PIN cannot affect the next.
  Circuit copy = circuit;
  const EvalOutcome outcome = evaluate(pin, copy);
  // The value counts only when the run answered; otherwise the fault takes its place in the line.
  if (!outcome.answered()) return pin_text(pin) + " fatal: " + outcome.fault + "\n";
  return pin_text(pin) + (outcome.value ? " true\n" : " false\n");
}

// The generator has a fixed seed, so a failing round comes back the same on every run, and the
// trace names it.
TEST(EvalCommandTest, BatchesAgreeWithSingleEvaluations) {
  std::mt19937_64 rng(77);
  TempDir dir;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    Circuit circuit = random_well_formed_circuit(rng, 60);
    // Rounds 3, 7 and 11 get broken wiring, so that fatal lines are compared as well as answers.
    if (round % 4 == 3) break_wiring(circuit, rng);
    dir.write("c.pkl", write_circuit_pickle(circuit));
    // Full batches and a partial one.
    std::string input, expected;
    // Round 0 has 1 PIN, round 1 has 64 + 1 + 5 = 70 and round 11 has 128 + 1 + 55 = 184. The part
    // beyond the full batches runs from 1 to 56, so the last batch is always a partial one.
    const int count = 64 * (round % 3) + 1 + round * 5;
    for (int i = 0; i < count; ++i) {
      const uint64_t pin = rng() % 10000000000000000;
      input += pin_text(pin) + "\n";
      expected += expected_line(circuit, pin);
    }
    const RunResult result = run_tool({"eval", dir.file("c.pkl")}, input);
    EXPECT_EQ(result.out, expected);
    // The prediction takes no PIN: whether the run ends with 0 or 1 is expected to follow from the
    // circuit alone.
    const bool answers = predict_run(circuit).kind == RunVerdict::Kind::Output;
    EXPECT_EQ(result.exit_status, answers ? 0 : 1);
  }
}

// Within the replay's limits the sweep runs 64 PINs a pass over the compiled
// circuit; beyond them one copy each. Both write what single evaluations say.
TEST(EvalCommandTest, SweepAgreesWithSingleEvaluationsOnEitherRoad) {
  std::mt19937_64 rng(78);
  // The first entry holds the normal limits. The others lower one limit each to 1 and leave the
  // rest at their defaults, so that a larger circuit exceeds the gates or the targets separately.
  const ReplayLimits limits[] = {REPLAY_LIMITS, {.gates = 1}, {.targets = 1}};
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    Circuit circuit = random_well_formed_circuit(rng, 30);
    if (round % 3 == 2) break_wiring(circuit, rng);
    std::string expected;
    // Seventy PINs make one full pass of 64 and leave six over.
    std::vector<uint64_t> pins(70);
    for (uint64_t& pin : pins) {
      pin = rng() % 10000000000000000;
      expected += expected_line(circuit, pin);
    }
    for (const ReplayLimits& l : limits) {
      PinSweep sweep(circuit, l);
      std::string out;
      for (uint64_t pin : pins) sweep.add(pin_text(pin), pin, out);
      // Must follow the last add, because PINs that have not filled a pass are still waiting for
      // their lines. Only then is the output complete enough to compare.
      sweep.finish(out);
      EXPECT_EQ(out, expected) << "limits " << l.gates << ", " << l.targets;
    }
  }
}

TEST(EvalCommandTest, PinsAsArgumentsOnTheDemoCircuit) {
  TempDir dir;
  dir.write("demo.pkl", write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN)));
  const RunResult result = run_tool(
      {"eval", dir.file("demo.pkl"), pin_text(KIOSK_DEMO_PIN), pin_text(KIOSK_DEMO_PIN + 1)});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.out,
            pin_text(KIOSK_DEMO_PIN) + " true\n" + pin_text(KIOSK_DEMO_PIN + 1) + " false\n");
  EXPECT_EQ(result.err, "");
}

TEST(EvalCommandTest, LinesAreJudgedAsTheKioskJudgesThem) {
  TempDir dir;
  // NOT of input 0: true for even PINs.
  dir.write("c.pkl", write_circuit_pickle(circuit_of({GateOp::NOT}, {{0, {65}}, {1, {0}}})));
  const RunResult result = run_tool({"eval", dir.file("c.pkl")},
                                    "0000000000000002\n"
                                    "\n"
                                    "123\n"
                                    "  +123456789012345\t\r\n"
                                    "abcdefghijklmnop\n"
                                    "\xff\xfe\n"
                                    "0000000000000003");
  EXPECT_EQ(result.exit_status, 1);
  EXPECT_EQ(result.out,
            "0000000000000002 true\n"
            "+123456789012345 false\n"
            "0000000000000003 false\n");
  EXPECT_EQ(result.err,
            "kiosk-circuit eval: line 3 is not exactly 16 decimal digits, so no PIN\n"
            "kiosk-circuit eval: line 5 is not a number, so no PIN\n"
            "kiosk-circuit eval: line 6 is not valid UTF-8, so no PIN\n");
}

TEST(EvalCommandTest, RefusedCircuitAndUsage) {
  const std::string memoised =
      std::string(KIOSK_SOURCE_DIR) + "/tests/circuit/fixtures/circuit_tuple_default_p3.pkl";
  const RunResult refused = run_tool({"eval", memoised, "1234567890123456"});
  EXPECT_EQ(refused.exit_status, 1);
  EXPECT_EQ(refused.out, "");
  EXPECT_NE(refused.err.find("the kiosk refuses it: Couldn't deserialize data"), std::string::npos)
      << refused.err;
  // The circuit takes standard input and no PINs are given as arguments, so both would need the
  // same stream. That is a usage error, not a refused circuit.
  EXPECT_EQ(run_tool({"eval", "-"}, "").exit_status, 2);
  EXPECT_EQ(run_tool({"eval"}).exit_status, 2);
}

TEST(EvalCommandTest, ArgumentsOutputFailuresAndOneStreamForTwo) {
  TempDir dir;
  const std::string pickle = write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN));
  dir.write("demo.pkl", pickle);
  const std::string pin = pin_text(KIOSK_DEMO_PIN);
  const RunResult arguments = run_tool({"eval", dir.file("demo.pkl"), pin, "123", "x"});
  EXPECT_EQ(arguments.exit_status, 1);
  EXPECT_EQ(arguments.out, pin + " true\n");
  EXPECT_EQ(arguments.err,
            "kiosk-circuit eval: argument 2 is not exactly 16 decimal digits, so no PIN\n"
            "kiosk-circuit eval: argument 3 is not exactly 16 decimal digits, so no PIN\n");

  // The output cannot be written: said, with status 1, from PINs in either place.
  for (bool closed : {false, true}) {
    SCOPED_TRACE(closed ? "stdout closed" : "stdout is /dev/full");
    for (bool from_stdin : {false, true}) {
      RunOptions options;
      options.arguments = {"eval", dir.file("demo.pkl")};
      if (from_stdin) {
        options.stdin_bytes = pin + "\n";
      } else {
        options.arguments.push_back(pin);
      }
      options.close_stdout = closed;
      options.stdout_path = closed ? "" : "/dev/full";
      const RunResult failed = run_program(KIOSK_CIRCUIT_BINARY, options);
      EXPECT_EQ(failed.exit_status, 1);
      EXPECT_EQ(failed.err, std::string("kiosk-circuit eval: cannot write -: ") +
                                (closed ? "Bad file descriptor\n" : "No space left on device\n"));
    }
  }
  // Output past one write fails there, is said once, and ends the reading.
  RunOptions many;
  many.arguments = {"eval", dir.file("demo.pkl")};
  for (int i = 0; i < 100000; ++i) many.stdin_bytes += pin + "\n";
  many.stdout_path = "/dev/full";
  const RunResult failed = run_program(KIOSK_CIRCUIT_BINARY, many);
  EXPECT_EQ(failed.exit_status, 1);
  EXPECT_EQ(failed.err, "kiosk-circuit eval: cannot write -: No space left on device\n");

  // The circuit file is standard input, where the PINs would come from.
  RunOptions same;
  same.arguments = {"eval", "/dev/stdin"};
  same.stdin_bytes = pickle;
  const RunResult refused = run_program(KIOSK_CIRCUIT_BINARY, same);
  EXPECT_EQ(refused.exit_status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_TRUE(
      refused.err.starts_with("kiosk-circuit eval: /dev/stdin is standard input, where "
                              "the PINs come from"))
      << refused.err;
}

}  // namespace
}  // namespace kiosk
