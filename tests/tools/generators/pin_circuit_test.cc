// The PIN circuit, and the committed demo circuit that it makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "circuit/circuit.h"
#include "eval/eval_outcome.h"
#include "eval/queue_evaluator.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/test_files.h"

namespace kiosk {
namespace {

using namespace testing;

TEST(PinCircuitTest, AcceptsItsPinAndNoNeighbour) {
  const uint64_t pins[] = {0, KIOSK_DEMO_PIN, 9999999999999999, UINT64_MAX, uint64_t{1} << 63};
  for (uint64_t pin : pins) {
    SCOPED_TRACE(pin);
    const Circuit circuit = make_pin_circuit(pin);
    EXPECT_EQ(do_eval(pin, circuit), EvalOutcome::answer(true));
    for (int bit = 0; bit < 64; ++bit) {
      EXPECT_EQ(do_eval(pin ^ (uint64_t{1} << bit), circuit), EvalOutcome::answer(false));
    }
  }
}

TEST(DemoCircuitTest, CommittedFileIsTheGeneratorsOutput) {
  // After a change of the generator or the demo PIN, rebuild circuits/demo.pkl
  // with the build target demo_circuit.
  std::string committed = read_file_or_die(std::string(KIOSK_SOURCE_DIR) + "/circuits/demo.pkl");
  EXPECT_EQ(committed, write_circuit_pickle(make_pin_circuit(KIOSK_DEMO_PIN)));
}

}  // namespace
}  // namespace kiosk
