// Conversion of hostile trees: nesting through memo references is bounded,
// and ignored values that fan out through the memo are walked in linear time.
#include <gtest/gtest.h>

#include "circuit/circuit_pickle.h"
#include "support/pickle_assembler.h"

namespace kiosk::testing {
namespace {

std::string read(const std::string& stream) {
  auto result = read_circuit_pickle(stream);
  if (auto* error = std::get_if<PickleError>(&result)) return error->description();
  return "circuit of " + std::to_string(std::get<Circuit>(result).gates.size()) + " gates";
}

// {"x": <ignored>, "gates": [], "netlist": []}
std::string with_ignored(const std::string& build_ignored) {
  return Stream()
      .op(op::MARK)
      .unicode("x")
      .raw(build_ignored)
      .unicode("gates")
      .op(op::EMPTY_LIST)
      .unicode("netlist")
      .op(op::EMPTY_LIST)
      .op(op::DICT)
      .stop();
}

// Entry i holds [reference to entry i - 1], for `levels` levels; leaves a
// reference to the last on the stack.
std::string memo_chain(uint32_t levels) {
  Stream s;
  s.op(op::EMPTY_LIST).op(op::LONG_BINPUT).le(0, 4);
  for (uint32_t i = 1; i < levels; ++i) {
    s.op(op::POP).op(op::EMPTY_LIST).op(op::LONG_BINGET).le(i - 1, 4).op(op::APPEND);
    s.op(op::LONG_BINPUT).le(i, 4);
  }
  return s;
}

TEST(CircuitPickleHostile, NestingThroughTheMemoIsBounded) {
  EXPECT_EQ(read(with_ignored(memo_chain(100000))), "Syntax(NestingTooDeep)");
  // A chain well within the bound converts.
  EXPECT_EQ(read(with_ignored(memo_chain(900))), "circuit of 0 gates");
}

TEST(CircuitPickleHostile, TreesWithinTheMachineBoundConvert) {
  // The circuit's dict and 999 levels of lists under it, a global at the
  // bottom: the conversion counts depth as the machine does and reaches it.
  const uint32_t levels = MAX_PICKLE_DEPTH - 1;
  std::string deep = std::string(levels, ']') +
                     Stream().global("os", "system").op(op::APPEND).str() +
                     std::string(levels - 1, 'a');
  EXPECT_EQ(read(with_ignored(deep)), "Syntax(UnresolvedGlobal)");
  std::string clean = std::string(levels, ']') + std::string(levels - 1, 'a');
  EXPECT_EQ(read(with_ignored(clean)), "circuit of 0 gates");
}

// Entry 1 is an empty list fetched `fetches` more times; entry 0 holds N
// numbers and one reference to entry 1; the ignored value fetches entry 0 N
// times, so entry 1 is resolved N times and lasts for fetches + 2 of them.
std::string fan_out(uint32_t n, uint32_t fetches) {
  Stream s;
  s.op(op::EMPTY_LIST).binput(1);
  for (uint32_t i = 0; i < fetches; ++i) s.binget(1).op(op::POP);
  s.op(op::POP).op(op::EMPTY_LIST).op(op::MARK);
  for (uint32_t i = 0; i < n; ++i) s.binint1(7);
  s.binget(1).op(op::APPENDS).binput(0).op(op::POP);
  s.op(op::EMPTY_LIST).op(op::MARK);
  for (uint32_t i = 0; i < n; ++i) s.binget(0);
  s.op(op::APPENDS);
  return s;
}

TEST(CircuitPickleHostile, FanOutThroughTheMemoIsLinear) {
  // Walking entry 0 afresh for each fetch would cost N * N.
  constexpr uint32_t N = 200000;
  EXPECT_EQ(read(with_ignored(fan_out(N, N - 2))), "circuit of 0 gates");
  EXPECT_EQ(read(with_ignored(fan_out(N, N - 3))), "Syntax(Recursive)");
}

}  // namespace
}  // namespace kiosk::testing
