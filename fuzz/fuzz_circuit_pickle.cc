// Fuzz target: circuit bytes of any kind through the circuit reading. Every
// input must end in a circuit or a described error; a circuit that is read
// must come back unchanged through the pickle writer in every protocol.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit/circuit_pickle.h"
#include "finding.h"
#include "pickle/pickle_writer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  auto result = kiosk::read_circuit_pickle(bytes);
  if (auto* error = std::get_if<kiosk::PickleError>(&result)) {
    if (error->description().empty()) fail("an error without description");
    return 0;
  }
  const kiosk::Circuit& circuit = std::get<kiosk::Circuit>(result);
  for (const kiosk::Gate& gate : circuit.gates) {
    if (!gate.inputs.empty()) fail("a read gate holds values");
  }
  for (int protocol = kiosk::MIN_PICKLE_PROTOCOL; protocol <= kiosk::MAX_PICKLE_PROTOCOL;
       ++protocol) {
    const std::string written = kiosk::write_circuit_pickle(circuit, protocol);
    auto again = kiosk::read_circuit_pickle(written);
    if (!std::holds_alternative<kiosk::Circuit>(again)) fail("a written circuit does not read");
    if (std::get<kiosk::Circuit>(again) != circuit) fail("a written circuit reads differently");
  }
  return 0;
}
