// The address space a kiosk session needs with a circuit built in, to start
// and answer its first PIN: what a memory limit on sessions must allow.
#pragma once

#include <cstdint>
#include <string_view>

#include "circuit/circuit.h"
#include "eval/compiled_circuit.h"

namespace kiosk {

// An estimate from above for `circuit`, read from `pickle`, fitted to the
// measurements of bench/session_memory.py (sessions under `ulimit -v`, as
// deploy/serve-kiosk limits them): the kiosk's own needs, its built-in text,
// the inflated pickle, the circuit with its evaluation per gate and per node
// number, and when the pickle is read `by_machine` (not by the plain fast
// path), the value tree the machine builds.
uint64_t session_memory_bytes(std::string_view pickle, const Circuit& circuit, bool by_machine);

// The same for a kiosk that runs the compiled form its build wrote of the
// circuit, `compiled`: the kiosk's own needs, the image it maps and the
// values of one evaluation, a byte per step.
uint64_t compiled_session_memory_bytes(const CompiledCircuit& compiled);

}  // namespace kiosk
