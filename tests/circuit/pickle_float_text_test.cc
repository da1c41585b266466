// Float texts of invalid-type messages: shortest round-trip digits, no
// exponent, no fraction for whole numbers.
#include "circuit/float_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiosk {
namespace {

TEST(FloatText, ShortestDigitsWithoutExponent) {
  struct Case {
    double value;
    std::string expected;
  };
  const Case cases[] = {
      {1.5, "1.5"},
      {2.0, "2"},
      {0.0, "0"},
      {-0.0, "-0"},
      {1e300, "1" + std::string(300, '0')},
      {1e-7, "0.0000001"},
      {0.1, "0.1"},
      {-123.456, "-123.456"},
      {1.0 / 3, "0.3333333333333333"},
      {123456789012345680.0, "123456789012345680"},
      {5e-324, "0." + std::string(323, '0') + "5"},
      {std::numeric_limits<double>::max(), "17976931348623157" + std::string(292, '0')},
      {HUGE_VAL, "inf"},
      {-HUGE_VAL, "-inf"},
      {std::nan(""), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(float_text(c.value), c.expected) << c.value;
}

}  // namespace
}  // namespace kiosk
