// Writes the circuits that the tests build kiosks around, to compare each
// kiosk with the same circuit read from debug.pkl: NAME.pkl in a directory,
// for NAME random, faulty, stalling, beyond (a random circuit that the
// build is told lies beyond the replay's limits).
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

#include "eval/compiled_circuit.h"
#include "pickle/pickle_writer.h"
#include "support/random_circuits.h"
#include "support/test_circuits.h"

namespace kiosk {
namespace {

using testing::random_well_formed_circuit;

// A well-formed circuit of a few hundred gates whose answer takes dozens of
// them, and which refuses PIN 0.
Circuit random_circuit(uint64_t seed) {
  std::mt19937_64 rng(seed);
  for (;;) {
    Circuit c = random_well_formed_circuit(rng, 400);
    CompiledCircuit compiled = CompiledCircuit::compile(c);
    if (compiled.step_count() >= 30 && compiled.evaluate(0) == EvalOutcome::answer(false)) {
      return c;
    }
  }
}

// An AND gate that gets input 0 alone and feeds the output: it waits for
// ever, and the queue runs dry once the XOR gate is done.
Circuit stalling_circuit() {
  return circuit_of({GateOp::AND, GateOp::XOR}, {{2, {0, 1}}, {3, {1}}, {0, {2 + INPUT_COUNT}}});
}

bool write(const std::string& path, const Circuit& circuit) {
  std::ofstream out(path, std::ios::binary);
  out << write_circuit_pickle(circuit);
  return static_cast<bool>(out.flush());
}

}  // namespace
}  // namespace kiosk

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: builtin-circuit-writer DIRECTORY\n");
    return 2;
  }
  const std::string dir = argv[1];
  std::mt19937_64 faulty_rng(22);
  const bool written =
      kiosk::write(dir + "/random.pkl", kiosk::random_circuit(7)) &&
      kiosk::write(dir + "/faulty.pkl", kiosk::testing::random_faulty_circuit(faulty_rng, 300)) &&
      kiosk::write(dir + "/stalling.pkl", kiosk::stalling_circuit()) &&
      kiosk::write(dir + "/beyond.pkl", kiosk::random_circuit(11));
  if (!written) std::perror(argv[1]);
  return written ? 0 : 1;
}
