#include <optional>

#include "circuit_cli/check_report.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"

namespace kiosk {
namespace {

const Subcommand CHECK = {
    "check",
    "usage: kiosk-circuit check FILE [--solve-time SECONDS]\n"
    "\n"
    "Loads the circuit pickle in FILE (- for standard input) exactly as the kiosk\n"
    "loads debug.pkl and reports:\n"
    "  - when the kiosk refuses it: the kiosk's own message, and how to fix the\n"
    "    file when a known authoring mistake explains it;\n"
    "  - stats: gates by operation, netlist entries, fan-in, fan-out, depth;\n"
    "  - wiring: every breach of the wiring rules that the netlist shows;\n"
    "  - run: what every attempt does, the same for every PIN: which gate answers,\n"
    "    or the fatal stop that every PIN meets, or where the evaluation stalls;\n"
    "  - audit: which PINs open the kiosk, as kiosk-circuit solve's verdict, when\n"
    "    the solver finds it within --solve-time seconds (default 5, 0 to skip).\n"
    "Exit status: 0 when every attempt reaches the output node, 1 when not or when\n"
    "FILE cannot be read, 2 for a usage error.\n",
    {"--solve-time"},
    1,
    1,
};

constexpr std::string_view DEFAULT_SOLVE_SECONDS = "5";

}  // namespace

int run_check_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<int> status = parse_command(CHECK, args, parsed)) return *status;
  const std::optional<double> solve_seconds =
      parse_seconds(parsed.option("--solve-time", DEFAULT_SOLVE_SECONDS));
  if (!solve_seconds) return usage_error(CHECK, "--solve-time takes a number of seconds");
  const std::string& path = parsed.positional[0];
  std::optional<std::string> bytes = read_tool_input(command_title(CHECK), path);
  if (!bytes) return EXIT_FAILED;
  const CheckResult result = check_circuit(path, *bytes, *solve_seconds);
  if (!write_tool_output(command_title(CHECK), "-", result.report)) return EXIT_FAILED;
  return result.every_attempt_answers ? EXIT_SUCCEEDED : EXIT_FAILED;
}

}  // namespace kiosk
