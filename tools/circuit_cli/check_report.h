// The report of `kiosk-circuit check`: whether the kiosk loads the circuit
// (its own message and a hint when not), the circuit's counts, every wiring
// breach the netlist shows, and what every attempt will do.
#pragma once

#include <string>
#include <string_view>

namespace kiosk {

struct CheckResult {
  std::string report;
  bool every_attempt_answers = false;  // the output node is reached, whatever the PIN
};

// `file` names the circuit in the report; `bytes` are its pickle.
CheckResult check_circuit(std::string_view file, std::string_view bytes);

}  // namespace kiosk
