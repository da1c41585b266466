// The static look at a circuit's wiring: its counts.
#include <gtest/gtest.h>

#include "analysis/wiring_report.h"
#include "generators/pin_circuit.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

TEST(WiringReportTest, CountsFanInAndFanOut) {
  const WiringReport pin = inspect_wiring(make_pin_circuit(1));
  EXPECT_TRUE(pin.findings.empty());
  EXPECT_EQ(pin.gate_counts[static_cast<int>(GateOp::NOT)], 63u);
  EXPECT_EQ(pin.gate_counts[static_cast<int>(GateOp::AND)], 63u);
  EXPECT_EQ(pin.fan_in, (Histogram{{1, 63}, {2, 63}}));
  EXPECT_EQ(pin.input_fan_out, (Histogram{{1, 64}}));

  // Entries past the inputs' are never read; gates without one list nothing.
  Circuit short_one = circuit_of({GateOp::NOT, GateOp::NOT, GateOp::NOT}, {{0, {9}}}, 2);
  const WiringReport report = inspect_wiring(short_one);
  EXPECT_EQ(report.gate_fan_out, (Histogram{{0, 2}, {1, 1}}));
  EXPECT_EQ(report.input_fan_out, Histogram{});
  EXPECT_EQ(report.fan_in, (Histogram{{0, 3}}));
}

}  // namespace
}  // namespace kiosk
