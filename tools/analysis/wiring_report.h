// The static look at a circuit's wiring: every listing that the netlist shows
// will fault or stall an evaluation without running it (the kinds below), the
// gates no input reaches, and the counts a deployer wants to see (gates by
// operation, fan-in, fan-out).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "circuit/circuit.h"

namespace kiosk {

struct WiringFinding {
  enum class Kind {
    SHORT_NETLIST,      // fewer than G + 64 entries
    INPUT_TARGET,       // an input lists a node that is no gate
    GATE_TARGET,        // a gate lists an input node or no node at all
    TOO_MANY_LISTINGS,  // a gate listed more often than it takes values
    NO_OUTPUT,          // no gate lists the output node
    NEVER_REACHED,      // gates that no path from an input reaches
    ONE_LISTING,        // an AND or XOR gate listed only once
  };

  Kind kind;
  std::string text;  // one line, e.g. "gate 4 (AND) is listed 3 times; ..."
};

// count → how many nodes have it.
using Histogram = std::map<uint64_t, uint64_t>;

struct WiringReport {
  uint64_t gate_counts[3] = {0, 0, 0};  // by GateOp
  uint64_t netlist_entries = 0;
  Histogram fan_in;         // listings of each gate, over every entry that is read
  Histogram gate_fan_out;   // targets in each gate's entry
  Histogram input_fan_out;  // targets in each present input's entry
  // In the order of the kinds above. Of a kind that repeats, the first
  // SHOWN_FINDINGS stand here, then one finding that sums up the rest.
  std::vector<WiringFinding> findings;
  uint64_t finding_count = 0;  // every finding, the summed-up ones included
};

inline constexpr size_t SHOWN_FINDINGS = 5;

// Linear in the size of the netlist. Entries past the inputs' are ignored,
// as the evaluation ignores them; a gate without an entry counts as listing
// nothing.
WiringReport inspect_wiring(const Circuit& circuit);

}  // namespace kiosk
