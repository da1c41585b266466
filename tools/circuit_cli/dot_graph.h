// The circuit as a Graphviz DOT graph: the inputs, the gates drawn by
// operation and the output node, one edge per listing.
#pragma once

#include "circuit/circuit.h"
#include "cli/output_file.h"

namespace kiosk {

// Writes the graph to `out` piece by piece, never whole in memory; false
// once a write failed. Inputs that list nothing and that no gate lists are
// left out. What breaks the wiring rules is red: a listing of a node that
// no gate may feed (an input, a number past the output node, drawn as a
// node of its own), and a gate listed more often than it takes values, with
// its listings. Entries past the inputs' are not drawn.
bool write_circuit_dot(const Circuit& circuit, OutputFile& out);

}  // namespace kiosk
