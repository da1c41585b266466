/*
 * Carries the check subcommand from its words to an exit status. The words are parsed against the
 * table below, the file's bytes are read, and check_circuit turns them into a report for standard
 * output. Problems that prevent a report go to stderr instead. The exit status comes from the
 * result's flag, once the report has been written.
 */
#include <iostream>
#include <optional>
#include <variant>

#include "circuit_cli/check_report.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"

namespace kiosk {
namespace {

const Subcommand CHECK = {
    .name = "check",
    .summary = "what the kiosk does with the circuit",
    .operands = "FILE",
    .about =
        "Loads the circuit pickle in FILE (- for standard input) exactly as the kiosk\n"
        "loads debug.pkl and reports:\n"
        "  - when the kiosk refuses it: the kiosk's own message, and how to fix the\n"
        "    file when a known authoring mistake explains it;\n"
        "  - stats: gates by operation, netlist entries, fan-in, fan-out, depth;\n"
        "  - wiring: every breach of the wiring rules that the netlist shows;\n"
        "  - run: what every attempt does, the same for every PIN: which gate answers,\n"
        "    or the fatal stop that every PIN meets, or where the evaluation stalls;\n"
        "  - audit: which PINs open the kiosk, as kiosk-circuit solve's verdict, or\n"
        "    that every PIN does, when the solver finds it within --solve-time seconds.\n",
    .options = {{.name = "--solve-time",
                 .kind = OptionKind::Seconds,
                 .value = "SECONDS",
                 .fallback = "5",
                 .help = "the solver's time for the audit, 0 to skip it"}},
    .notes =
        "Exit status: 0 when every attempt reaches the output node, 1 when not or when\n"
        "FILE cannot be read, 2 for a usage error.\n",
    .min_positional = 1,
    .max_positional = 1,
};

}  // namespace

int run_check_command(std::span<const std::string_view> args) {
  CommandArgs parsed;
  if (std::optional<ParseStop> stop = parse_command(CHECK, args, parsed))
    return print_stop(CHECK, *stop);
  // CHECK sets both operand limits to 1, so after a parse without a stop there is exactly one
  // positional argument to index.
  const std::string& path = parsed.positional[0];
  std::variant<std::string, ToolInputError> bytes_read = read_tool_input(path);
  if (auto* error = std::get_if<ToolInputError>(&bytes_read)) {
    std::cerr << command_title(CHECK) << ": " << error->message << "\n";
    return EXIT_FAILED;
  }
  std::string& bytes = std::get<std::string>(bytes_read);
  // A file that the kiosk refuses is still a CheckResult, whose report explains the refusal.
  // ConversionRefusal is the other case, in which there is no report to print.
  const std::variant<CheckResult, ConversionRefusal> checked =
      check_circuit(path, bytes, parsed.seconds("--solve-time"));
  if (auto* refusal = std::get_if<ConversionRefusal>(&checked)) {
    std::cerr << command_title(CHECK) << ": " << refusal->reason << "\n";
    return EXIT_FAILED;
  }
  const CheckResult& result = std::get<CheckResult>(checked);
  // The report is written before the status is chosen, so a circuit that fails the check still
  // gets its full report. A failed write ends with a failure status even when the circuit is fine.
  if (auto failure = write_tool_output(command_title(CHECK), "-", result.report)) {
    return print_failure(failure->message);
  }
  return result.every_attempt_answers ? EXIT_SUCCEEDED : EXIT_FAILED;
}

const Subcommand& check_subcommand() { return CHECK; }

}  // namespace kiosk
