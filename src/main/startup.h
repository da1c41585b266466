// Start-up: decides where the circuit comes from (the debug file or the
// circuit built into the program) and turns its bytes into the master circuit.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "circuit/circuit.h"
#include "eval/compiled_circuit.h"

namespace kiosk {

inline constexpr char DEBUG_CIRCUIT_FILE[] = "debug.pkl";
inline constexpr std::string_view DEBUG_BANNER = "DEBUG MODE: READING FROM CIRCUIT FILE\n";

// Whether the status of debug.pkl can be had, following symbolic links;
// any failure counts as absent. Writes nothing.
bool debug_circuit_exists();

// The inflated bytes of BUILTIN_CIRCUIT; every fault is a fatal stop.
std::string unpack_builtin_circuit();

// The compiled form that the build wrote of the built-in circuit, run in
// place; nullopt when the build wrote none (a circuit the kiosk refuses, or
// beyond the replay's limits), and then the text is unpacked as the circuit
// bytes. A damaged form is a fatal stop. Reads nothing.
std::optional<CompiledCircuit> builtin_compiled_circuit();

// The circuit bytes, once debug_circuit_exists() has answered `debug_mode`:
// in debug mode the banner is written and debug.pkl read whole (a failure is
// a fatal stop, with no fallback); otherwise the circuit built into the
// program.
std::string load_circuit_bytes(bool debug_mode);

// The master circuit made from the circuit bytes.
Circuit load_master_circuit(const std::string& circuit_bytes);

}  // namespace kiosk
