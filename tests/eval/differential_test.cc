// Random circuits, well-formed and faulty, through every evaluation path:
// the answers and messages must be those of the literal reference.
#include <gtest/gtest.h>

#include <array>
#include <random>

#include "support/eval_paths.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using testing::random_pin;

// Returns the reference's outcome for PIN 0.
EvalOutcome expect_paths_agree(const Circuit& circuit, std::mt19937_64& rng, int pins) {
  CompiledCircuit compiled = CompiledCircuit::compile(circuit);
  EvalOutcome first;
  for (int p = 0; p < pins; ++p) {
    const uint64_t pin = p == 0 ? 0 : random_pin(rng);
    const EvalOutcome expected = via_reference(pin, circuit);
    if (p == 0) first = expected;
    for (const auto& [name, run] : eval_paths()) {
      if (run == via_reference || run == via_compiled) continue;
      EXPECT_EQ(run(pin, circuit), expected) << name << ", PIN " << pin;
    }
    EXPECT_EQ(compiled.evaluate(pin), expected) << "compiled, PIN " << pin;
  }
  return first;
}

void expect_batch_agrees(const Circuit& circuit, std::mt19937_64& rng) {
  CompiledCircuit compiled = CompiledCircuit::compile(circuit);
  if (!compiled.fault().empty()) return;
  std::array<uint64_t, 64> pins;
  for (uint64_t& pin : pins) pin = random_pin(rng);
  const uint64_t answers = compiled.evaluate_batch(pins);
  for (int j = 0; j < 64; ++j) {
    EXPECT_EQ((answers >> j) & 1, compiled.evaluate(pins[j]).value ? 1u : 0u) << "lane " << j;
  }
}

// Whether the queue stays a plain ring or moves to the cycle is a matter of
// speed: the record must come out the same, step for step.
void expect_same_replay_either_way(const Circuit& circuit) {
  const Replay ring = replay_evaluation(circuit);
  const Replay skipping = replay_evaluation(circuit, 0);
  ASSERT_EQ(ring.fault, skipping.fault);
  ASSERT_EQ(ring.output, skipping.output);
  ASSERT_EQ(ring.steps.size(), skipping.steps.size());
  for (size_t k = 0; k < ring.steps.size(); ++k) {
    const ReplayStep& a = ring.steps[k];
    const ReplayStep& b = skipping.steps[k];
    ASSERT_TRUE(a.op == b.op && a.first == b.first && a.second == b.second) << "step " << k;
  }
}

TEST(DifferentialTest, SmallCircuits) {
  std::mt19937_64 rng(20240601);
  int answered = 0;
  for (int round = 0; round < 6000; ++round) {
    SCOPED_TRACE(round);
    Circuit circuit;
    switch (round % 3) {
      case 0: circuit = testing::random_well_formed_circuit(rng, 40); break;
      case 1: circuit = testing::random_faulty_circuit(rng, 40); break;
      case 2: circuit = testing::random_waiting_circuit(rng, 40); break;
    }
    if (round % 6 == 5) testing::break_wiring(circuit, rng);
    answered += expect_paths_agree(circuit, rng, 4).answered();
    expect_same_replay_either_way(circuit);
    if (round % 10 == 0) expect_batch_agrees(circuit, rng);
    if (HasFailure()) return;
  }
  // The generators must reach answers as well as faults to be worth anything.
  EXPECT_GT(answered, 2000);
  EXPECT_LT(answered, 5000);
}

// Large enough for the replay's cycle to spread over many chunks.
TEST(DifferentialTest, LargeCircuits) {
  std::mt19937_64 rng(7);
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE(round);
    Circuit circuit = round % 2 == 0 ? testing::random_well_formed_circuit(rng, 3000)
                                     : testing::random_waiting_circuit(rng, 3000);
    if (round % 4 >= 2) testing::break_wiring(circuit, rng);
    expect_paths_agree(circuit, rng, 2);
    expect_same_replay_either_way(circuit);
    expect_batch_agrees(circuit, rng);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace kiosk
