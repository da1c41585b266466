// The words of a run's end, as check's report and a refused cone both say
// them: the count of evaluations only when the run was replayed.
#include "analysis/verdict_words.h"

#include <gtest/gtest.h>

namespace kiosk {
namespace {

TEST(VerdictWordsTest, FaultsAndStallsWithAndWithoutTheCount) {
  const struct Case {
    bool replayed;
    uint64_t evaluations;
    std::vector<uint64_t> waiting;
    std::string fault;
    std::string stall;
  } cases[] = {
      {true,
       1,
       {7},
       "every attempt stops the kiosk after 1 gate evaluation: M",
       "every attempt stalls after 1 gate evaluation with gate 7"},
      {true,
       0,
       {2, 3, 4, 9},
       "every attempt stops the kiosk after 0 gate evaluations: M",
       "every attempt stalls after 0 gate evaluations with gates 2-4, 9"},
      {false, 5, {1, 2}, "every attempt stops the kiosk: M", "every attempt stalls with gates 1-2"},
  };
  for (const Case& c : cases) {
    RunVerdict verdict;
    verdict.message = "M";
    verdict.replayed = c.replayed;
    verdict.evaluations = c.evaluations;
    verdict.waiting = c.waiting;
    EXPECT_EQ(fault_words(verdict), c.fault);
    EXPECT_EQ(stall_words(verdict) + " with " + waiting_gates_words(verdict), c.stall);
  }
}

}  // namespace
}  // namespace kiosk
