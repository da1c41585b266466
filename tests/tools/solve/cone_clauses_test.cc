// The solver's budget: it counts from the limits' making, and the building of
// the clauses stops when it runs out, however large the cone.
#include "solve/cone_clauses.h"

#include <gtest/gtest.h>

#include <chrono>
#include <variant>

#include "analysis/answer_cone.h"
#include "generators/gate_builder.h"
#include "generators/pin_circuit.h"
#include "solve/opening_pins.h"

namespace kiosk {
namespace {

using Value = GateBuilder::Value;

// A chain of `length` AND and XOR gates over the PIN's bits, all in the cone.
AnswerCone chain_cone(size_t length) {
  GateBuilder gates;
  Value value = GateBuilder::input(0);
  for (size_t k = 0; k < length; ++k) {
    const Value bit = GateBuilder::input(1 + k % 63);
    value = k % 2 == 0 ? gates.and_of(value, bit) : gates.xor_of(value, bit);
  }
  return std::get<AnswerCone>(answer_cone(std::move(gates).finish(value)));
}

TEST(ConeClausesTest, BuildingAsksTheClockAndStopsWhenTimeIsUp) {
  const AnswerCone cone = chain_cone(4 * CLAUSE_BATCH);
  const struct {
    const char* name;
    size_t answers_before_true;  // SIZE_MAX: never out of time
    bool built;
  } cases[] = {
      {"time enough", SIZE_MAX, true},
      {"out of time at the start", 0, false},
      {"out of time midway", 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMSat::SATSolver solver;
    size_t asked = 0;
    const bool built =
        add_cone_clauses(solver, cone, true, [&] { return asked++ >= c.answers_before_true; });
    EXPECT_EQ(built, c.built);
    if (c.built) {
      // Asked once per batch of gates at least, so a huge cone cannot outlast it.
      EXPECT_GE(asked, cone.gates.size() / CLAUSE_BATCH);
      EXPECT_EQ(solver.nVars(), PIN_VARIABLES + cone.gates.size());
    } else {
      EXPECT_EQ(asked, c.answers_before_true + 1);  // it stopped at the first true
    }
  }
}

TEST(ConeClausesTest, TheBudgetSpentBeforeTheSearchCounts) {
  const AnswerCone cone = std::get<AnswerCone>(answer_cone(make_pin_circuit(2718281828459045)));
  PinSearchLimits limits;
  limits.seconds = 1;
  limits.start -= std::chrono::seconds(2);  // reading and the cone took two seconds
  const PinSearch spent = std::get<PinSearch>(search_opening_pins(cone, limits));
  EXPECT_EQ(spent.outcome, PinSearch::Outcome::Unknown);
  EXPECT_EQ(spent.stats.solver_calls, 0u);
  EXPECT_GE(spent.stats.seconds, 2);

  limits.start = std::chrono::steady_clock::now();
  const PinSearch in_time = std::get<PinSearch>(search_opening_pins(cone, limits));
  EXPECT_EQ(in_time.outcome, PinSearch::Outcome::Exact);
  EXPECT_EQ(in_time.pins, std::vector<uint64_t>{2718281828459045});
}

}  // namespace
}  // namespace kiosk
