// What a network's output reads: the inputs of its cone, and whether it is a
// constant; the cone alone over fewer inputs.
#pragma once

#include <cstdint>
#include <optional>

#include "netlist/logic_network.h"

namespace kiosk {

struct NetworkReach {
  uint64_t inputs_read = 0;      // bit i set when the output's cone reads input i
  std::optional<bool> constant;  // the output's value when it is a constant
};

// Requires network.input_count <= 64. Linear in the network.
NetworkReach network_reach(const LogicNetwork& network);

// How many inputs the output's cone reads and the highest of them (0 when
// it reads none), for a network of any number of inputs.
struct ConeInputs {
  uint32_t count = 0;
  uint32_t highest = 0;
};
ConeInputs cone_inputs(const LogicNetwork& network);

// The output's value when every input from `count` on is false, when that
// folds it to a constant (as NetworkBuilder folds); nullopt otherwise.
std::optional<bool> constant_with_inputs_from_false(const LogicNetwork& network, uint32_t count);

// The output's cone alone over the first `count` inputs, which hold every
// input the cone reads (`reach.inputs_read`, of the same network).
LogicNetwork cone_over_inputs(const LogicNetwork& network, uint32_t count);

}  // namespace kiosk
