#include "circuit_cli/session_memory.h"

#include "base/huge_pages.h"
#include "eval/compiled_image.h"

#include "pickle/circuit_text.h"

namespace kiosk {
namespace {

// Fitted to bench/session_memory.py's runs of 10^3 to 3·10^6 gates, the
// largest share per gate seen, so that the estimate stays above each.
constexpr uint64_t FIXED_BYTES = 6'500'000;  // the kiosk and its libraries, its stack
// A kiosk whose circuit is compiled in links statically: no loader and no
// shared libraries (the demo's needs about 1.7 MB).
constexpr uint64_t COMPILED_FIXED_BYTES = 2'500'000;
constexpr uint64_t BYTES_PER_GATE = 75;    // the gate, its evaluation state, its steps
constexpr uint64_t BYTES_PER_TARGET = 16;  // the netlist's node number, its slot
// The machine's tree holds about three values per gate (a dict, a key, an
// operation) and one per netlist entry and per node number.
constexpr uint64_t BYTES_PER_TREE_VALUE = 21;

// Blocks as large as this come on whole huge pages, each with a huge page
// of room to align it while it is mapped.
uint64_t block_bytes(uint64_t size) {
  if (size < HUGE_PAGE_WORTHY) return size;
  return (size + HUGE_PAGE - 1) / HUGE_PAGE * HUGE_PAGE + HUGE_PAGE;
}

}  // namespace

uint64_t compiled_session_memory_bytes(const CompiledCircuit& compiled) {
  const uint64_t steps = compiled.step_count();
  const uint64_t image =
      sizeof(CompiledImageHeader) + compiled.fault().size() + steps * sizeof(CompiledCircuit::Step);
  return COMPILED_FIXED_BYTES + image + block_bytes(CompiledCircuit::FIRST_STEP_SLOT + steps);
}

uint64_t session_memory_bytes(std::string_view pickle, const Circuit& circuit, bool by_machine) {
  const uint64_t gates = circuit.gates.size(), targets = circuit.netlist.all_targets().size();
  const uint64_t tree_values = by_machine ? 3 * gates + circuit.netlist.size() + targets : 0;
  return FIXED_BYTES + packed_text_size_bound(pickle) + pickle.size() + BYTES_PER_GATE * gates +
         BYTES_PER_TARGET * targets + BYTES_PER_TREE_VALUE * tree_values;
}

}  // namespace kiosk
