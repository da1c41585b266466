// The answering cone of a circuit as a logic network over the 64 PIN bits
// (network input i is PIN bit i): NOT gates become inverted edges.
#pragma once

#include "analysis/answer_cone.h"
#include "netlist/logic_network.h"

namespace kiosk {

LogicNetwork network_from_cone(const AnswerCone& cone);

}  // namespace kiosk
