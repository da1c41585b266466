// Lists of numbers with runs joined and long lists cut short.
#include "cli/number_ranges.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kiosk {
namespace {

TEST(NumberRangesTest, JoinsRunsAndCutsLongLists) {
  const std::pair<std::vector<uint64_t>, const char*> cases[] = {
      {{}, ""},
      {{4}, "4"},
      {{1, 3, 4, 5, 9, 10}, "1, 3-5, 9-10"},
      {{0, 1, 2, 3}, "0-3"},
      {{1, 3, 5, 7}, "1, 3, 5, 7"},
  };
  for (const auto& [numbers, text] : cases) EXPECT_EQ(number_ranges(numbers), text);
  // After the cap, ", ..." stands for the rest.
  EXPECT_EQ(number_ranges({1, 3, 5, 7}, 2), "1, 3, ...");
  EXPECT_EQ(number_ranges({1, 2, 5, 6}, 2), "1-2, 5-6");
}

}  // namespace
}  // namespace kiosk
