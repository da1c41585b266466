// The answering cone against evaluations of many PINs: the same answer for
// every PIN, or the same fatal stop as the kiosk's.
#include <gtest/gtest.h>

#include <random>

#include "analysis/answer_cone.h"
#include "eval/queue_evaluator.h"
#include "generators/pin_circuit.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using namespace testing;

// Every gate refers to PIN bits and earlier gates; the output is a gate.
void expect_well_formed(const AnswerCone& cone) {
  uint64_t bits = 0;
  for (size_t k = 0; k < cone.gates.size(); ++k) {
    const ConeGate& g = cone.gates[k];
    for (uint32_t value : {g.first, g.second}) {
      ASSERT_LT(value, CONE_GATE_VALUE + k);
      if (value < CONE_GATE_VALUE) bits |= uint64_t{1} << value;
    }
    if (g.op == GateOp::NOT) {
      EXPECT_EQ(g.first, g.second);
    }
  }
  EXPECT_EQ(bits, cone.inputs_used);
  EXPECT_GE(cone.output, CONE_GATE_VALUE);
  EXPECT_LT(cone.output, CONE_GATE_VALUE + cone.gates.size());
}

TEST(AnswerConeTest, AgreesWithEvaluationsOfRandomCircuits) {
  std::mt19937_64 rng(20261215);
  int answered = 0;
  for (int round = 0; round < 3000; ++round) {
    const Circuit circuit = round % 3 == 0   ? random_faulty_circuit(rng, 40)
                            : round % 3 == 1 ? random_waiting_circuit(rng, 30)
                                             : random_well_formed_circuit(rng, 60);
    SCOPED_TRACE(round);
    const std::variant<AnswerCone, ConeRefusal> cone = answer_cone(circuit);
    for (int attempt = 0; attempt < 8; ++attempt) {
      const uint64_t pin = attempt == 0 ? 0 : attempt == 1 ? ~uint64_t{0} : random_pin(rng);
      Circuit copy = circuit;
      const EvalOutcome outcome = evaluate(pin, copy);
      if (const auto* refusal = std::get_if<ConeRefusal>(&cone)) {
        ASSERT_FALSE(outcome.answered());
        ASSERT_EQ(refusal->kiosk_message, outcome.fault);
        ASSERT_TRUE(refusal->description.ends_with(": " + outcome.fault));
      } else {
        ASSERT_TRUE(outcome.answered());
        ASSERT_EQ(cone_value(std::get<AnswerCone>(cone), pin), outcome.value);
      }
    }
    if (const auto* found = std::get_if<AnswerCone>(&cone)) {
      ++answered;
      expect_well_formed(*found);
    }
  }
  EXPECT_GT(answered, 500);
}

TEST(AnswerConeTest, LeavesOutWhatTheAnswerDoesNotNeed) {
  // The PIN circuit: every gate is in the cone, every bit used.
  const AnswerCone pin = std::get<AnswerCone>(answer_cone(make_pin_circuit(5)));
  EXPECT_EQ(pin.gates.size(), 62u + 63u);
  EXPECT_EQ(pin.inputs_used, ~uint64_t{0});
  EXPECT_EQ(pin.output, CONE_GATE_VALUE + 124);

  // Gate 0 (NOT of bit 3) answers; gate 1 (NOT of bit 0) is evaluated
  // first but left out.
  const AnswerCone one = std::get<AnswerCone>(
      answer_cone(circuit_of({GateOp::NOT, GateOp::NOT}, {{0, {66}}, {2, {1}}, {5, {0}}})));
  ASSERT_EQ(one.gates.size(), 1u);
  EXPECT_EQ(one.gates[0].op, GateOp::NOT);
  EXPECT_EQ(one.gates[0].first, 3u);
  EXPECT_EQ(one.inputs_used, uint64_t{1} << 3);
}

TEST(AnswerConeTest, DescribesTheStop) {
  // One AND gate listed by a single input waits for good.
  const ConeRefusal stall =
      std::get<ConeRefusal>(answer_cone(circuit_of({GateOp::AND}, {{0, {65}}, {1, {0}}})));
  EXPECT_EQ(stall.description,
            "every attempt stalls after 0 gate evaluations with gate 0 waiting for a second "
            "value; the kiosk then stops: Never evaluated the output gate!");
  const ConeRefusal fault = std::get<ConeRefusal>(
      answer_cone(circuit_of({GateOp::NOT}, {{0, {65}}, {1, {0}}, {2, {0}}})));
  EXPECT_EQ(fault.kiosk_message, "Too many inputs for NOT gate!");
  EXPECT_EQ(fault.description,
            "every attempt stops the kiosk after 0 gate evaluations: Too many inputs for NOT "
            "gate!");
}

}  // namespace
}  // namespace kiosk
