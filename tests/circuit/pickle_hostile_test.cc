// Hostile streams end in orderly errors: deep nesting, huge declared
// lengths, and copies that would grow without end if made deeply.
#include <gtest/gtest.h>

#include "circuit/pickle_machine.h"
#include "pickle_assembler.h"

namespace kiosk::testing {
namespace {

constexpr size_t MILLION = 1000000;

std::string run(const std::string& stream) {
  PickleMachine machine(stream);
  auto result = machine.run_to_stop();
  if (auto* error = std::get_if<PickleError>(&result)) return error->description();
  return show(std::get<PickleValue>(result));
}

// Appends the pieces (the operator+ chains of std::string trip a false
// warning of the compiler at -O3).
std::string join(std::initializer_list<std::string_view> pieces) {
  std::string out;
  for (std::string_view piece : pieces) out += piece;
  return out;
}

std::string repeat(std::string_view piece, size_t count) {
  std::string out;
  out.reserve(piece.size() * count);
  for (size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(PickleHostile, DeepNestingIsAnOrderlyError) {
  struct Case {
    const char* name;
    std::string stream;
    std::string expected;
  };
  const std::string million_marks = repeat("(", MILLION);
  const Case cases[] = {
      // The LIST that would make depth 1001 fails.
      {"a million marks then a million lists", join({million_marks, repeat("l", MILLION), "."}),
       "Eval(NestingTooDeep, 1001001)"},
      {"a million marks then a million tuples", join({million_marks, repeat("t", MILLION), "."}),
       "Eval(NestingTooDeep, 1001001)"},
      {"a million nested append levels", join({repeat("]", MILLION), repeat("a", MILLION), "."}),
       "Eval(NestingTooDeep, 1001000)"},
      {"a million nested dicts",
       join({repeat(Stream().op(op::EMPTY_DICT).binint1(0).str(), MILLION), "}",
             repeat("s", MILLION), "."}),
       "Eval(NestingTooDeep, 3001001)"},
      {"a million marks are fine", join({million_marks, "N."}), "None"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.stream), c.expected) << c.name;

  std::string deepest = join({repeat("]", MAX_PICKLE_DEPTH), repeat("a", MAX_PICKLE_DEPTH - 1), "."});
  PickleMachine machine(deepest);
  auto result = machine.run_to_stop();
  ASSERT_TRUE(std::holds_alternative<PickleValue>(result));
  EXPECT_EQ(std::get<PickleValue>(result).depth(), MAX_PICKLE_DEPTH);
}

TEST(PickleHostile, CopiesShareInsteadOfGrowing) {
  // Each DUP, APPEND doubles the tree a deep copy would hold; sharing keeps
  // it at one node per level until the depth bound ends it.
  EXPECT_EQ(run(join({"]", repeat("2a", MILLION), "."})), "Eval(NestingTooDeep, 2001)");
  EXPECT_EQ(run(join({"]", repeat("2\x86", MILLION), "."})), "Eval(NestingTooDeep, 2001)");
  // Copies through the memo keep value semantics: entry 1 grows, entry 0
  // is replaced by a copy of it each time.
  std::string stream = Stream().op(op::EMPTY_LIST).binput(0).op(op::POP);
  const std::string step = Stream()
                               .binget(0)
                               .binput(1)  // entry 1: a copy of entry 0
                               .binint1(1)
                               .op(op::APPEND)  // grows entry 1 only
                               .binput(0)  // entry 0: a copy of entry 1
                               .op(op::POP);
  stream += repeat(step, 2000);
  stream += Stream().binget(0).stop().str();
  PickleMachine machine(stream);
  auto result = machine.run_to_stop();
  ASSERT_TRUE(std::holds_alternative<PickleValue>(result));
  EXPECT_EQ(machine.memo().find(0)->value.size(), 2000u);
}

TEST(PickleHostile, HugeDeclaredLengthsFailAtTheEnd) {
  struct Case {
    const char* name;
    std::string stream;
    std::string expected;
  };
  const std::string tail(11, 'x');
  const Case cases[] = {
      {"BINBYTES8 of 2^63", Stream().op(op::BINBYTES8).le(uint64_t{1} << 63, 8).raw(tail),
       "Eval(EOFWhileParsing, 9)"},
      {"BINUNICODE8 of 2^64-1", Stream().op(op::BINUNICODE8).le(~uint64_t{0}, 8).raw(tail),
       "Eval(EOFWhileParsing, 9)"},
      {"BINBYTES of 2^32-1", Stream().op(op::BINBYTES).le(0xFFFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"BINUNICODE of 2^32-1", Stream().op(op::BINUNICODE).le(0xFFFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"BINSTRING of 2^31-1", Stream().op(op::BINSTRING).le(0x7FFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"LONG4 of 2^31-1", Stream().op(op::LONG4).le(0x7FFFFFFF, 4).raw(tail),
       "Eval(EOFWhileParsing, 5)"},
      {"SHORT_BINBYTES of 255", Stream().op(op::SHORT_BINBYTES).le(255, 1).raw(tail),
       "Eval(EOFWhileParsing, 2)"},
  };
  for (const Case& c : cases) EXPECT_EQ(run(c.stream), c.expected) << c.name;
}

TEST(PickleHostile, LongNumbersAreLinear) {
  // A ten-million-digit LONG and a ten-million-byte LONG4.
  EXPECT_EQ(run(join({"L", std::string(10 * MILLION, '7'), "L\n."})), "Long(big)");
  std::string bytes(10 * MILLION, '\xff');
  EXPECT_EQ(run(Stream().counted(op::LONG4, 4, bytes).stop()), "Long(-1)");
}

}  // namespace
}  // namespace kiosk::testing
