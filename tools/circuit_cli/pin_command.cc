#include <optional>

#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "generators/hardened_pin_circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

const std::string PIN_USAGE =
    "usage: kiosk-circuit pin PIN [-o FILE] [--protocol N] [--hardened [--rounds R]]\n"
    "\n"
    "Writes a circuit that accepts exactly the 16-digit PIN, as a pickle that the\n"
    "kiosk loads and that python3's pickle module reads as plain dicts and lists.\n"
    "The plain circuit compares the input bits with the PIN's: its netlist spells\n"
    "the PIN out.\n"
    "  -o FILE        write to FILE instead of standard output (- for stdout)\n"
    "  --protocol N   pickle protocol 0 to 4 (default 4)\n"
    "  --hardened     compare a one-way image of the input instead: Speck64/128\n"
    "                 with a public key, its output XORed with its input. The\n"
    "                 netlist holds the image, not the PIN. About 1 circuit in\n"
    "                 1800 also accepts one other 16-digit PIN of the same image.\n"
    "  --rounds R     cipher rounds, 1 to 27 (default " +
    std::to_string(DEFAULT_HARDENED_ROUNDS) +
    "); fewer rounds are\n"
    "                 weaker (see kiosk-circuit solve)\n";

const Subcommand PIN = {
    "pin", PIN_USAGE, {"-o", "--protocol", "--rounds"}, 1, 1, {"--hardened"},
};

// The circuit asked for, or nullopt after a usage error.
std::optional<Circuit> pin_circuit(uint64_t pin, const CommandArgs& parsed) {
  if (!parsed.has("--hardened")) {
    if (parsed.has("--rounds")) {
      usage_error(PIN, "--rounds goes with --hardened");
      return std::nullopt;
    }
    return make_pin_circuit(pin);
  }
  const std::optional<uint64_t> rounds =
      parse_count(parsed.option("--rounds", std::to_string(DEFAULT_HARDENED_ROUNDS)));
  if (!rounds || *rounds > SPECK64_ROUNDS) {
    usage_error(PIN, "--rounds takes 1 to " + std::to_string(SPECK64_ROUNDS));
    return std::nullopt;
  }
  return make_hardened_pin_circuit(pin, static_cast<int>(*rounds));
}

}  // namespace

int run_pin_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(PIN, args, parsed)) return *status;
  const std::optional<uint64_t> pin = parse_pin(parsed.positional[0]);
  if (!pin) return usage_error(PIN, "a PIN is exactly 16 decimal digits");
  const std::optional<int> protocol = protocol_option(PIN, parsed);
  if (!protocol) return EXIT_USAGE;
  const std::optional<Circuit> circuit = pin_circuit(*pin, parsed);
  if (!circuit) return EXIT_USAGE;
  const std::string pickle = write_circuit_pickle(*circuit, *protocol);
  return write_tool_output(command_title(PIN), parsed.option("-o", "-"), pickle) ? EXIT_SUCCEEDED
                                                                                 : EXIT_FAILED;
}

}  // namespace kiosk
