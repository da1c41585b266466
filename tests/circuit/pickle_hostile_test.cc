// Hostile streams end in orderly errors: deep nesting, huge declared
// lengths, and copies that would grow without end if made deeply.
#include <gtest/gtest.h>

#include "circuit/pickle_machine.h"
#include "support/hostile_streams.h"
#include "support/pickle_assembler.h"
#include "support/pickle_tables.h"
#include "support/test_files.h"

namespace kiosk::testing {
namespace {

constexpr size_t MILLION = 1000000;

std::string join(std::string_view a, std::string_view b, std::string_view c) {
  std::string out(a);
  out += b;
  out += c;
  return out;
}

TEST(PickleHostile, StreamsOfTheHostileTableEndInTheirErrors) {
  for (const HostileStream& c : hostile_streams())
    EXPECT_EQ(run(c.stream), c.description) << c.name;
}

TEST(PickleHostile, NestingUpToTheBoundIsFine) {
  EXPECT_EQ(run(repeat("(", MILLION) + "N."), "None");
  std::string deepest = join(repeat("]", MAX_PICKLE_DEPTH), repeat("a", MAX_PICKLE_DEPTH - 1), ".");
  PickleMachine machine(deepest);
  auto result = machine.run_to_stop();
  ASSERT_TRUE(std::holds_alternative<PickleValue>(result));
  EXPECT_EQ(std::get<PickleValue>(result).depth(), MAX_PICKLE_DEPTH);
}

TEST(PickleHostile, CopiesShareInsteadOfGrowing) {
  // Each DUP, APPEND doubles the tree a deep copy would hold; sharing keeps
  // it at one node per level until the depth bound ends it.
  EXPECT_EQ(run(join("]", repeat("2a", MILLION), ".")), "Eval(NestingTooDeep, 2001)");
  EXPECT_EQ(run(join("]", repeat("2\x86", MILLION), ".")), "Eval(NestingTooDeep, 2001)");
  // Copies through the memo keep value semantics: entry 1 grows, entry 0
  // is replaced by a copy of it each time.
  std::string stream = Stream().op(op::EMPTY_LIST).binput(0).op(op::POP);
  const std::string step = Stream()
                               .binget(0)
                               .binput(1)  // entry 1: a copy of entry 0
                               .binint1(1)
                               .op(op::APPEND)  // grows entry 1 only
                               .binput(0)       // entry 0: a copy of entry 1
                               .op(op::POP);
  stream += repeat(step, 2000);
  stream += Stream().binget(0).stop().str();
  PickleMachine machine(stream);
  auto result = machine.run_to_stop();
  ASSERT_TRUE(std::holds_alternative<PickleValue>(result));
  EXPECT_EQ(machine.memo().find(0)->value.size(), 2000u);
}

TEST(PickleHostile, LongNumbersAreLinear) {
  // A ten-million-digit LONG and a ten-million-byte LONG4.
  EXPECT_EQ(run(join("L", std::string(10 * MILLION, '7'), "L\n.")), "Long(big)");
  std::string bytes(10 * MILLION, '\xff');
  EXPECT_EQ(run(Stream().counted(op::LONG4, 4, bytes).stop()), "Long(-1)");
}

}  // namespace
}  // namespace kiosk::testing
