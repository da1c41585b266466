#include <iostream>
#include <optional>
#include <variant>

#include "circuit_cli/check_report.h"
#include "circuit_cli/commands.h"
#include "cli/output_file.h"
#include "cli/tool_files.h"

namespace kiosk {
namespace {

struct CheckOptions {
  double solve_time = 0;
};

CommandResult run_check(const ParsedCommand<CheckOptions>& call);

const Subcommand<CheckOptions> CHECK = {
    .page = {.name = "check",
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
             .notes =
                 "Exit status: 0 when every attempt reaches the output node, 1 when not or when\n"
                 "FILE cannot be read, 2 for a usage error.\n",
             .min_positional = 1,
             .max_positional = 1},
    .options = {{&CheckOptions::solve_time,
                 {.name = "--solve-time",
                  .kind = ValueKind::Seconds,
                  .value = "SECONDS",
                  .default_value = "5",
                  .help = "the solver's time for the audit, 0 to skip it"}}},
    .run = run_check,
};

CommandResult run_check(const ParsedCommand<CheckOptions>& call) {
  const std::string title = command_title(CHECK.page);
  const std::string& path = call.positional[0];
  std::variant<std::string, ToolFailure> bytes_read = read_tool_input(title, path);
  if (auto* failure = std::get_if<ToolFailure>(&bytes_read)) return std::move(*failure);
  std::string& bytes = std::get<std::string>(bytes_read);
  const std::variant<CheckResult, ConversionRefusal> checked =
      check_circuit(path, bytes, call.options.solve_time);
  if (auto* refusal = std::get_if<ConversionRefusal>(&checked)) {
    return ToolFailure{title + ": " + refusal->reason};
  }
  const CheckResult& result = std::get<CheckResult>(checked);
  if (auto failure = write_tool_output(title, "-", result.report)) return std::move(*failure);
  return result.every_attempt_answers ? EXIT_SUCCEEDED : EXIT_FAILED;
}

}  // namespace

const Command& check_command() {
  static const Command row = command_row(CHECK);
  return row;
}

}  // namespace kiosk
