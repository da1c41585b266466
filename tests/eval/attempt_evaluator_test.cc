#include "eval/attempt_evaluator.h"

#include <gtest/gtest.h>

#include "eval/evaluator.h"
#include "test_circuits.h"

namespace kiosk {
namespace {

constexpr GateOp AND = GateOp::AND;
constexpr GateOp NOT = GateOp::NOT;

TEST(AttemptEvaluatorTest, AnswersAsDoEvalForEveryAttempt) {
  const Circuit master = circuit_of({NOT, AND}, {{0, {1}}, {1, {66}}, {2, {1}}, {3, {0}}});
  AttemptEvaluator evaluator(master);
  for (uint64_t pin : {0u, 1u, 2u, 3u, 5u, 1u}) {
    EXPECT_EQ(evaluator.eval(pin), do_eval(pin, master)) << "PIN " << pin;
  }
}

// The fault comes with the attempt, never before it, and never ends the
// program: the dialogue decides.
TEST(AttemptEvaluatorTest, AnswersTheFaultOfTheAttempt) {
  const Circuit master = circuit_of({NOT}, {{0, {2, 65}}, {1, {0}}});
  AttemptEvaluator evaluator(master);
  EXPECT_EQ(evaluator.eval(0), EvalOutcome::stop("Can't output to the input!"));
  EXPECT_EQ(evaluator.eval(1), EvalOutcome::stop("Can't output to the input!"));
}

}  // namespace
}  // namespace kiosk
