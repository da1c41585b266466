// The report of `kiosk-circuit check`: whether the kiosk loads the circuit
// (its own message and a hint when not), the circuit's counts, every wiring
// breach the netlist shows, and what every attempt will do.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "circuit/circuit_pickle.h"
#include "cli/tool_failure.h"

namespace kiosk {

struct CheckResult {
  std::string report;
  bool every_attempt_answers = false;  // the output node is reached, whatever the PIN
};

// `file` names the circuit in the report; `bytes` are its pickle. The audit
// of the PINs that open the kiosk gets `audit_seconds` (0 to leave it out).
// A circuit too large to build in memory is refused before it is built,
// with a failure for the command to title.
std::variant<CheckResult, ToolFailure> check_circuit(std::string_view file, std::string_view bytes,
                                                     double audit_seconds = 0);

}  // namespace kiosk
