#include "generators/pin_circuit.h"

#include <vector>

#include "generators/gate_builder.h"

namespace kiosk {

Circuit make_pin_circuit(uint64_t pin) {
  GateBuilder builder;
  std::vector<GateBuilder::Value> bits;
  for (uint64_t bit = 0; bit < INPUT_COUNT; ++bit) bits.push_back(GateBuilder::input(bit));
  const GateBuilder::Value match = builder.equals(std::move(bits), pin);
  return std::move(builder).finish(match);
}

}  // namespace kiosk
