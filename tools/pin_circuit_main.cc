// kiosk-pin-circuit: writes a circuit that accepts exactly one PIN, as a
// pickle that the kiosk loads (circuits/demo.pkl comes from it).

#include <iostream>
#include <optional>
#include <string>
#include <string_view>

#include "lib/pickle_writer.h"
#include "lib/pin_circuit.h"
#include "lib/tool_files.h"

namespace {

constexpr std::string_view TOOL = "kiosk-pin-circuit";

constexpr std::string_view USAGE =
    "usage: kiosk-pin-circuit PIN [-o FILE] [--protocol N]\n"
    "\n"
    "Writes a circuit that accepts exactly the 16-digit PIN, as a pickle.\n"
    "  -o FILE         write to FILE instead of standard output (- for stdout)\n"
    "  --protocol N    pickle protocol 0 to 4 (default 4)\n";

int usage_error(std::string_view problem) {
  std::cerr << TOOL << ": " << problem << "\n" << USAGE;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::optional<uint64_t> pin;
  std::string out_path = "-";
  int protocol = kiosk::DEFAULT_PICKLE_PROTOCOL;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (arg == "-o" || arg == "--protocol") {
      if (i + 1 == argc) return usage_error(std::string(arg) + " needs a value");
      std::string_view value = argv[++i];
      if (arg == "-o") {
        out_path = value;
      } else if (value.size() == 1 && value[0] >= '0' && value[0] <= '4') {
        protocol = value[0] - '0';
      } else {
        return usage_error("--protocol takes 0 to 4");
      }
      continue;
    }
    if (pin) return usage_error("one PIN only");
    pin = kiosk::parse_pin(arg);
    if (!pin) return usage_error("a PIN is exactly 16 decimal digits");
  }
  if (!pin) return usage_error("no PIN given");
  std::string pickle = kiosk::write_circuit_pickle(kiosk::make_pin_circuit(*pin), protocol);
  return kiosk::write_tool_output(TOOL, out_path, pickle) ? 0 : 1;
}
