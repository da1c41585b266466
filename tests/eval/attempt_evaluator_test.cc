#include "eval/attempt_evaluator.h"

#include <gtest/gtest.h>

#include <random>

#include "eval/evaluator.h"
#include "eval/replay.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

constexpr GateOp AND = GateOp::AND;
constexpr GateOp NOT = GateOp::NOT;

TEST(AttemptEvaluatorTest, AnswersAsDoEvalForEveryAttempt) {
  const Circuit master = circuit_of({NOT, AND}, {{0, {1}}, {1, {66}}, {2, {1}}, {3, {0}}});
  AttemptEvaluator evaluator(master);
  for (uint64_t pin : {0u, 1u, 2u, 3u, 5u, 1u}) {
    EXPECT_EQ(evaluator.evaluate(pin), do_eval(pin, master)) << "PIN " << pin;
  }
  ASSERT_NE(evaluator.compiled(), nullptr);
  EXPECT_EQ(evaluator.compiled()->evaluate(5), do_eval(5, master));
}

// A master beyond the replay's limits is never compiled; every attempt
// answers as a copy's evaluation does, faults included.
TEST(AttemptEvaluatorTest, MastersBeyondTheReplayLimitsAnswerAlike) {
  std::mt19937_64 rng(5);
  const ReplayLimits tiny[] = {{.gates = 1}, {.targets = 1}};
  for (int round = 0; round < 200; ++round) {
    const Circuit master = round % 2 == 0 ? testing::random_well_formed_circuit(rng, 20)
                                          : testing::random_faulty_circuit(rng, 20);
    if (master.gates.empty()) continue;
    SCOPED_TRACE(round);
    for (const ReplayLimits& limits : tiny) {
      ASSERT_FALSE(fits_replay(master, limits));
      AttemptEvaluator evaluator(master, limits);
      EXPECT_EQ(evaluator.compiled(), nullptr);
      for (uint64_t pin : {uint64_t{0}, ~uint64_t{0}, rng()}) {
        EXPECT_EQ(evaluator.evaluate(pin), do_eval(pin, master)) << "PIN " << pin;
      }
    }
  }
}

// The fault comes with the attempt, never before it, and never ends the
// program: the dialogue decides.
TEST(AttemptEvaluatorTest, AnswersTheFaultOfTheAttempt) {
  const Circuit master = circuit_of({NOT}, {{0, {2, 65}}, {1, {0}}});
  AttemptEvaluator evaluator(master);
  EXPECT_EQ(evaluator.evaluate(0), EvalOutcome::faulted("Can't output to the input!"));
  EXPECT_EQ(evaluator.evaluate(1), EvalOutcome::faulted("Can't output to the input!"));
}

}  // namespace
}  // namespace kiosk
