// The process entry: prepares the process and hands the PIN dialogue the
// circuit the build compiled, or else the master loaded at start-up.

#include <csignal>
#include <optional>
#include <string>
#include <utility>

#include "circuit/circuit.h"
#include "main/dialogue.h"
#include "main/startup.h"
#include "main/stdout_writer.h"

int main() {
  // A reader that went away must show up as a failed write, not end the
  // process.
  std::signal(SIGPIPE, SIG_IGN);
  // Without debug.pkl, a circuit that the build compiled runs as it lies in
  // the program: nothing is unpacked, read or replayed.
  std::optional<kiosk::CompiledCircuit> compiled;
  const bool debug_mode = kiosk::debug_circuit_exists();
  if (!debug_mode) compiled = kiosk::builtin_compiled_circuit();
  if (compiled) {
    kiosk::AttemptEvaluator evaluator(std::move(*compiled));
    kiosk::run_pin_dialogue(evaluator);
  } else {
    const std::string circuit_bytes = kiosk::load_circuit_bytes(debug_mode);
    const kiosk::Circuit master = kiosk::load_master_circuit(circuit_bytes);
    kiosk::run_pin_dialogue(master);
  }  // releases the master circuit, then the circuit bytes
  kiosk::flush_stdout_at_exit();
  return 0;
}
