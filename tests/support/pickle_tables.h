// Tables of pickle streams for the GoogleTest programs: one case a row, the
// stream's outcome shown as text. Header only, so the support library itself
// needs no test framework.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "circuit/pickle_machine.h"
#include "support/pickle_assembler.h"

namespace kiosk::testing {

struct StreamCase {
  const char* name;
  std::string stream;
  std::string expected;
};

// The value that the machine's STOP yields, shown, or the error description.
inline std::string run(const std::string& stream) {
  PickleMachine machine(stream);
  auto result = machine.run_to_stop();
  if (auto* error = std::get_if<PickleError>(&result)) return error->description();
  return show(std::get<PickleValue>(result));
}

// Expects `outcome(stream)` to be the expected text of every case.
template <typename Outcome>
void check_all(const std::vector<StreamCase>& cases, Outcome outcome) {
  for (const StreamCase& c : cases) EXPECT_EQ(outcome(c.stream), c.expected) << c.name;
}

}  // namespace kiosk::testing
