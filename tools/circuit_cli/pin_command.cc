#include <optional>

#include "base/pin.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "generators/hardened_pin_circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

const Subcommand PIN = {
    .name = "pin",
    .summary = "write a circuit that accepts one PIN",
    .operands = "PIN",
    .about =
        "Writes a circuit that accepts exactly the 16-digit PIN, as a pickle that the\n"
        "kiosk loads and that python3's pickle module reads as plain dicts and lists.\n"
        "The plain circuit compares the input bits with the PIN's: its netlist spells\n"
        "the PIN out.\n",
    .options = {output_option("FILE", "write to FILE instead of standard output (- for stdout)"),
                protocol_option(),
                {.name = "--hardened",
                 .help = "compare a one-way image of the input instead: Speck64/128 with a "
                         "public key, its output XORed with its input. The netlist holds the "
                         "image, not the PIN. About 1 circuit in 1800 also accepts one other "
                         "16-digit PIN of the same image."},
                {.name = "--rounds",
                 .kind = OptionKind::Count,
                 .value = "R",
                 .min = 1,
                 .max = SPECK64_ROUNDS,
                 .fallback = std::to_string(DEFAULT_HARDENED_ROUNDS),
                 .help = "cipher rounds with --hardened, the fewer the weaker: see "
                         "kiosk-circuit solve"}},
    .min_positional = 1,
    .max_positional = 1,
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
  return make_hardened_pin_circuit(pin, static_cast<int>(parsed.number("--rounds")));
}

}  // namespace

int run_pin_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(PIN, args, parsed))
    return print_stop(PIN, *stop);
  const std::optional<uint64_t> pin = parse_pin(parsed.positional[0]);
  if (!pin) {
    return usage_error(PIN, "a PIN is " + pin_form(), parsed.positional[0]);
  }
  const int protocol = static_cast<int>(parsed.number("--protocol"));
  const std::string title = command_title(PIN);
  if (protocol > 0) {
    if (auto refusal = refuse_binary_on_terminal(title, output_path(parsed), "a binary pickle")) {
      return print_failure(refusal->message, EXIT_USAGE);
    }
  }
  const std::optional<Circuit> circuit = pin_circuit(*pin, parsed);
  if (!circuit) return EXIT_USAGE;
  const std::string pickle = write_circuit_pickle(*circuit, protocol);
  if (auto failure = write_tool_output(title, output_path(parsed), pickle)) {
    return print_failure(failure->message);
  }
  return EXIT_SUCCEEDED;
}

const Subcommand& pin_subcommand() { return PIN; }

}  // namespace kiosk
