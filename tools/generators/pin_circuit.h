// The circuit that accepts exactly one PIN: every input bit compared with
// the PIN's bit, and the 64 matches joined by a tree of AND gates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "circuit/circuit.h"

namespace kiosk {

// Exactly PIN_LENGTH (16) ASCII digits, as the kiosk's dialogue takes them.
std::optional<uint64_t> parse_pin(std::string_view text);

// `pin` (below 10^16) as the 16 digits a player types, leading zeros kept.
std::string pin_digits(uint64_t pin);

// True exactly when all 64 input bits equal those of `pin`. An input whose
// bit is 1 feeds the tree directly; one whose bit is 0 through a NOT gate.
// Gates: the NOT gates in bit order, then the AND tree level by level.
// Every gate receives exactly the values it needs, so every PIN reaches the
// output and no attempt meets a wiring fault.
Circuit make_pin_circuit(uint64_t pin);

}  // namespace kiosk
