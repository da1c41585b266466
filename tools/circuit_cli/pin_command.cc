#include <optional>

#include "circuit_cli/commands.h"
#include "lib/pickle_writer.h"
#include "lib/pin_circuit.h"
#include "lib/output_file.h"

namespace kiosk {
namespace {

const Subcommand PIN = {
    "pin",
    "usage: kiosk-circuit pin PIN [-o FILE] [--protocol N]\n"
    "\n"
    "Writes a circuit that accepts exactly the 16-digit PIN, as a pickle that the\n"
    "kiosk loads and that python3's pickle module reads as plain dicts and lists.\n"
    "  -o FILE        write to FILE instead of standard output (- for stdout)\n"
    "  --protocol N   pickle protocol 0 to 4 (default 4)\n",
    {"-o", "--protocol"},
    1,
    1,
};

}  // namespace

int run_pin_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(PIN, args, parsed)) return *status;
  const std::optional<uint64_t> pin = parse_pin(parsed.positional[0]);
  if (!pin) return usage_error(PIN, "a PIN is exactly 16 decimal digits");
  const std::optional<int> protocol =
      parse_protocol(parsed.option("--protocol", std::to_string(DEFAULT_PICKLE_PROTOCOL)));
  if (!protocol) return usage_error(PIN, "--protocol takes 0 to 4");
  const std::string pickle = write_circuit_pickle(make_pin_circuit(*pin), *protocol);
  return write_tool_output(command_title(PIN), parsed.option("-o", "-"), pickle) ? EXIT_SUCCEEDED
                                                                                 : EXIT_FAILED;
}

}  // namespace kiosk
