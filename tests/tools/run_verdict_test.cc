// The verdict of one replay against evaluations of many PINs, and the static
// wiring report against the faults those evaluations meet.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "analysis/run_verdict.h"
#include "analysis/wiring_report.h"
#include "cli/number_ranges.h"
#include "eval/eval_faults.h"
#include "eval/queue_evaluator.h"
#include "generators/pin_circuit.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using namespace testing;

// The AND and XOR gates that an evaluation left holding one value.
std::vector<uint64_t> half_filled(const Circuit& evaluated) {
  // Reads the state that evaluate leaves in the circuit passed to it. NOT is left out because one
  // input completes it. Indexes come out ascending, and the callers compare whole vectors, so a
  // verdict must list its waiting gates in that order too.
  std::vector<uint64_t> gates;
  for (uint64_t g = 0; g < evaluated.gates.size(); ++g) {
    const Gate& gate = evaluated.gates[g];
    if (gate.op != GateOp::NOT && gate.inputs.size() == 1) gates.push_back(g);
  }
  return gates;
}

bool has_finding(const WiringReport& report, WiringFinding::Kind kind) {
  return std::any_of(report.findings.begin(), report.findings.end(),
                     [&](const WiringFinding& f) { return f.kind == kind; });
}

// The findings that explain a fault: which breach an evaluation must have met.
void expect_explained(const WiringReport& report, const std::string& fault) {
  using enum WiringFinding::Kind;
  if (fault.starts_with("index out of bounds")) {
    // The message does not tell which of the two breaches caused it, so either finding will do. A
    // message that matches no branch, such as NEVER_EVALUATED_OUTPUT, is not checked here.
    EXPECT_TRUE(has_finding(report, SHORT_NETLIST) || has_finding(report, INPUT_TARGET));
  } else if (fault == OUTPUT_TO_INPUT || fault.starts_with("Hang on")) {
    EXPECT_TRUE(has_finding(report, GATE_TARGET));
  } else if (fault == TOO_MANY_INPUTS || fault == TOO_MANY_NOT_INPUTS) {
    EXPECT_TRUE(has_finding(report, TOO_MANY_LISTINGS));
  }
}

TEST(RunVerdictTest, AgreesWithEvaluationsOfRandomCircuits) {
  // The fixed seed repeats the same circuits on each run with the same library, so the traced
  // round number is enough to find a failing one again.
  std::mt19937_64 rng(20240611);
  // Indexed by the integer value of RunVerdict::Kind, so a fourth kind would need a larger array.
  int kinds[3] = {0, 0, 0};
  for (int round = 0; round < 9000; ++round) {
    Circuit circuit = round % 3 == 0   ? random_well_formed_circuit(rng, 40)
                      : round % 3 == 1 ? random_faulty_circuit(rng, 40)
                                       : random_waiting_circuit(rng, 30);
    // Holds when round % 6 is 2, that is for rounds 2, 8, 14 and so on: 1500 of the 9000, half of
    // the waiting circuits.
    if (round % 3 == 2 && round % 2 == 0) break_wiring(circuit, rng);
    SCOPED_TRACE(round);
    // Predicted once, without a PIN, then held against two random PINs: the verdict must not
    // depend on which PIN is entered.
    const RunVerdict verdict = predict_run(circuit);
    ++kinds[static_cast<int>(verdict.kind)];
    for (int attempt = 0; attempt < 2; ++attempt) {
      // evaluate fills the gates of the circuit it is given, so each attempt needs a fresh copy;
      // the original must also stay unfilled for inspect_wiring below.
      Circuit copy = circuit;
      const EvalOutcome outcome = evaluate(random_pin(rng), copy);
      ASSERT_EQ(outcome.answered(), verdict.kind == RunVerdict::Kind::OUTPUT);
      ASSERT_EQ(outcome.fault, verdict.message);
      // The waiting gates are compared only for these two endings; after other faults the test
      // makes no claim about them.
      if (verdict.kind == RunVerdict::Kind::STALL || outcome.fault == NEVER_EVALUATED_OUTPUT) {
        ASSERT_EQ(half_filled(copy), verdict.waiting);
      }
    }
    if (verdict.kind == RunVerdict::Kind::OUTPUT) {
      EXPECT_FALSE(verdict.output_gates.empty());
      for (uint64_t g : verdict.output_gates) EXPECT_EQ(circuit.gates[g].op, verdict.output_op);
    } else {
      expect_explained(inspect_wiring(circuit), verdict.message);
    }
  }
  // Every kind of verdict came up often.
  for (int count : kinds) EXPECT_GT(count, 100);
}

TEST(RunVerdictTest, NamesTheGateThatAnswersAndTheDepth) {
  const RunVerdict pin = predict_run(make_pin_circuit(0));
  EXPECT_EQ(pin.kind, RunVerdict::Kind::OUTPUT);
  // PIN 0 has 64 clear bits, so it takes 64 NOT gates and 63 ANDs to join them: 127 gates, the
  // last being gate 126. The depth is one NOT plus six levels of AND, since 64 is 2^6.
  EXPECT_EQ(pin.evaluations, 127u);
  EXPECT_EQ(pin.depth, 7u);
  EXPECT_EQ(pin.output_gates, std::vector<uint64_t>{126});

  // Two NOT gates list the output; input 0 feeds gate 1, which goes first.
  const RunVerdict two = predict_run(
      circuit_of({GateOp::NOT, GateOp::NOT}, {{0, {66}}, {1, {66}}, {2, {1}}, {3, {0}}}));
  // Netlist entries list the gates first and then the inputs, so entries 0 and 1 are the two
  // gates, and 66, which is 64 + 2 gates, is the output. Entry 2 is input 0 and names gate 1. Only
  // the gate that reaches the output first is reported, not both that list it.
  EXPECT_EQ(two.output_gates, std::vector<uint64_t>{1});
  EXPECT_EQ(two.depth, 1u);
}

// Beyond the replay's limits one literal evaluation tells the kind and the
// message; the replay's details stay unknown.
TEST(RunVerdictTest, CircuitsBeyondTheReplayLimitsGetTheKindAndMessage) {
  std::mt19937_64 rng(77);
  // Each entry lowers one limit and leaves the other at its default, so either limit alone must be
  // enough to turn the replay off.
  const ReplayLimits tiny[] = {{.gates = 1}, {.targets = 1}};
  for (int round = 0; round < 300; ++round) {
    Circuit circuit = round % 3 == 0   ? random_well_formed_circuit(rng, 20)
                      : round % 3 == 1 ? random_faulty_circuit(rng, 20)
                                       : random_waiting_circuit(rng, 20);
    // A circuit without gates cannot exceed a limit of one gate, so the expectation that no replay
    // took place would not fit it.
    if (circuit.gates.empty()) continue;
    SCOPED_TRACE(round);
    const RunVerdict replayed = predict_run(circuit);
    // The default limits must allow a replay, or the loop would compare one literal evaluation
    // with another.
    ASSERT_TRUE(replayed.replayed);
    for (const ReplayLimits& limits : tiny) {
      const RunVerdict literal = predict_run(circuit, limits);
      EXPECT_FALSE(literal.replayed);
      EXPECT_EQ(literal.kind, replayed.kind);
      EXPECT_EQ(literal.message, replayed.message);
      EXPECT_EQ(literal.waiting, replayed.waiting);
    }
  }
}

TEST(WiringReportTest, CountsAndRanges) {
  const WiringReport pin = inspect_wiring(make_pin_circuit(1));
  EXPECT_TRUE(pin.findings.empty());
  // PIN 1 has one set bit, which needs no inversion, so 63 NOT gates remain where PIN 0 takes 64.
  EXPECT_EQ(pin.gate_counts[static_cast<int>(GateOp::NOT)], 63u);
  EXPECT_EQ(pin.gate_counts[static_cast<int>(GateOp::AND)], 63u);
  EXPECT_EQ(pin.fan_in, (Histogram{{1, 63}, {2, 63}}));
  EXPECT_EQ(pin.input_fan_out, (Histogram{{1, 64}}));

  // Entries past the inputs' are never read; gates without one list nothing.
  Circuit short_one = circuit_of({GateOp::NOT, GateOp::NOT, GateOp::NOT}, {{0, {9}}}, 2);
  // The netlist is cut to two entries for three gates. Gate 0 lists one target, gate 1 has an
  // empty entry and gate 2 has none, hence two gates with fan-out 0. No entry is left for an
  // input, so that histogram is empty, and target 9 is an input position, so no gate gains a
  // listing.
  const WiringReport report = inspect_wiring(short_one);
  EXPECT_EQ(report.gate_fan_out, (Histogram{{0, 2}, {1, 1}}));
  EXPECT_EQ(report.input_fan_out, Histogram{});
  EXPECT_EQ(report.fan_in, (Histogram{{0, 3}}));

  EXPECT_EQ(number_ranges({}), "");
  EXPECT_EQ(number_ranges({4}), "4");
  // Even a run of two is joined with a dash, as 9 and 10 show, while a lone number stands by
  // itself.
  EXPECT_EQ(number_ranges({1, 3, 4, 5, 9, 10}), "1, 3-5, 9-10");
}

}  // namespace
}  // namespace kiosk
