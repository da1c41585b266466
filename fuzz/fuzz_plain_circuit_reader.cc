// Fuzz target: the fast path for plain circuit pickles against the machine.
// Whatever the fast path accepts, the machine must read to the same circuit.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "circuit/circuit_pickle.h"
#include "circuit/plain_circuit_reader.h"
#include "finding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::optional<kiosk::Circuit> plain = kiosk::read_plain_circuit_pickle(bytes);
  if (!plain) return 0;
  auto machine = kiosk::read_circuit_pickle_by_machine(bytes);
  if (!std::holds_alternative<kiosk::Circuit>(machine)) fail("accepted what the machine refuses");
  if (std::get<kiosk::Circuit>(machine) != *plain)
    fail("read to another circuit than the machine's");
  return 0;
}
