#include <optional>

#include "circuit_cli/commands.h"
#include "lib/circuit_text.h"
#include "lib/tool_files.h"

namespace kiosk {
namespace {

const Subcommand PACK = {
    "pack",
    "usage: kiosk-circuit pack FILE [-o OUT]\n"
    "\n"
    "Prints the text that the build takes as KIOSK_CIRCUIT_TEXT for the circuit\n"
    "pickle in FILE: one gzip member holding the pickle, base64-encoded, on one\n"
    "line. The build makes the same text from KIOSK_CIRCUIT_PICKLE.\n"
    "  -o OUT   write to OUT instead of standard output\n"
    "FILE and OUT may be - for standard input and output.\n",
    {"-o"},
    1,
    1,
};

}  // namespace

int run_pack_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(PACK, args, parsed)) return *status;
  const std::string title = command_title(PACK);
  std::optional<std::string> pickle = read_tool_input(title, parsed.positional[0]);
  if (!pickle) return EXIT_FAILED;
  return write_tool_output(title, parsed.option("-o", "-"), pack_circuit_text(*pickle) + "\n")
             ? EXIT_SUCCEEDED
             : EXIT_FAILED;
}

}  // namespace kiosk
