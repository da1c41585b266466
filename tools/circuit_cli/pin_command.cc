#include <optional>

#include "base/pin.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "generators/hardened_pin_circuit.h"
#include "generators/pin_circuit.h"
#include "pickle/pickle_writer.h"

namespace kiosk {
namespace {

struct PinOptions {
  std::string output = "-";
  uint64_t protocol = 0;
  bool hardened = false;
  std::optional<uint64_t> rounds;  // given; else DEFAULT_HARDENED_ROUNDS
};

CommandResult run_pin(const ParsedCommand<PinOptions>& call);

const Subcommand<PinOptions> PIN = {
    .page = {.name = "pin",
             .summary = "write a circuit that accepts one PIN",
             .operands = "PIN",
             .about =
                 "Writes a circuit that accepts exactly the 16-digit PIN, as a pickle that the\n"
                 "kiosk loads and that python3's pickle module reads as plain dicts and lists.\n"
                 "The plain circuit compares the input bits with the PIN's: its netlist spells\n"
                 "the PIN out.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&PinOptions::output,
                 output_option("FILE", "write to FILE instead of standard output (- for stdout)")},
                {&PinOptions::protocol, protocol_option()},
                {&PinOptions::hardened,
                 {.name = "--hardened",
                  .help = "compare a one-way image of the input instead: Speck64/128 with a "
                          "public key, its output XORed with its input. The netlist holds the "
                          "image, not the PIN. About 1 circuit in 1800 also accepts one other "
                          "16-digit PIN of the same image."}},
                {&PinOptions::rounds,
                 {.name = "--rounds",
                  .kind = ValueKind::Number,
                  .value = "R",
                  .min = 1,
                  .max = SPECK64_ROUNDS,
                  .default_value = std::to_string(DEFAULT_HARDENED_ROUNDS),
                  .help = "cipher rounds with --hardened, the fewer the weaker: see "
                          "kiosk-circuit solve"}}},
    .run = run_pin,
};

CommandResult run_pin(const ParsedCommand<PinOptions>& call) {
  const PinOptions& options = call.options;
  const std::optional<uint64_t> pin = parse_pin(call.positional[0]);
  if (!pin) {
    return usage_failure(PIN.page,
                         "a PIN is exactly " + std::to_string(PIN_LENGTH) + " decimal digits",
                         call.positional[0]);
  }
  const int protocol = static_cast<int>(options.protocol);
  const std::string title = command_title(PIN.page);
  if (protocol > 0) {
    if (auto refusal = refuse_binary_on_terminal(title, options.output, "a binary pickle")) {
      return std::move(*refusal);
    }
  }
  if (!options.hardened && options.rounds) {
    return usage_failure(PIN.page, "--rounds goes with --hardened");
  }
  const Circuit circuit =
      options.hardened
          ? make_hardened_pin_circuit(
                *pin, static_cast<int>(options.rounds.value_or(DEFAULT_HARDENED_ROUNDS)))
          : make_pin_circuit(*pin);
  const std::string pickle = write_circuit_pickle(circuit, protocol);
  if (auto failure = write_tool_output(title, options.output, pickle)) return std::move(*failure);
  return EXIT_SUCCEEDED;
}

}  // namespace

const Command& pin_command() {
  static const Command row = command_row(PIN);
  return row;
}

}  // namespace kiosk
