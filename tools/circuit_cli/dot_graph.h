// The circuit as a Graphviz DOT graph: the inputs, the gates drawn by
// operation and the output node, one edge per listing.
#pragma once

#include <string>

#include "circuit/circuit.h"

namespace kiosk {

// Inputs that list nothing are left out. A listing of a node that no gate
// may feed (an input node, a number past the output node) is drawn in red
// to a node of its own; entries past the inputs' are not drawn.
std::string circuit_dot(const Circuit& circuit);

}  // namespace kiosk
