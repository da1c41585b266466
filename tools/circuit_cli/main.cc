// kiosk-circuit: the deployer's tool for the kiosk's circuits. Checks a
// circuit as the kiosk would run it, writes PIN circuits, converts python3's
// default pickles, evaluates PINs, draws the circuit, packs it for the build,
// imports and exports AIGER and BLIF netlists, and finds the PINs that open
// the kiosk.
//
// Errors are values: the libraries and the output and command-line
// plumbing return what went wrong (a variant or an optional) and print
// nothing; each command prints once, at its top, and returns its exit
// status, which only main turns into the process's end. tools/README.md
// says where everything lives.

#include <exception>
#include <iostream>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "circuit_cli/commands.h"
#include "cli/memory_use.h"
#include "cli/output_file.h"

namespace {

struct Command {
  const kiosk::Subcommand& (*subcommand)();
  int (*run)(std::span<const std::string_view>);
};

constexpr Command COMMANDS[] = {
    {kiosk::check_subcommand, kiosk::run_check_command},
    {kiosk::pin_subcommand, kiosk::run_pin_command},
    {kiosk::convert_subcommand, kiosk::run_convert_command},
    {kiosk::eval_subcommand, kiosk::run_eval_command},
    {kiosk::dot_subcommand, kiosk::run_dot_command},
    {kiosk::pack_subcommand, kiosk::run_pack_command},
    {kiosk::import_subcommand, kiosk::run_import_command},
    {kiosk::export_subcommand, kiosk::run_export_command},
    {kiosk::solve_subcommand, kiosk::run_solve_command},
};

// Every command's synopsis, as its own usage gives it, and its summary.
std::string usage() {
  std::string text = "usage: kiosk-circuit COMMAND [ARGUMENTS]\n\n";
  for (const Command& command : COMMANDS) {
    const kiosk::Subcommand& subcommand = command.subcommand();
    text +=
        "  " + kiosk::synopsis(subcommand) + "\n      " + std::string(subcommand.summary) + "\n";
  }
  return text +
         "\n"
         "FILE is a circuit pickle; - stands for standard input or output.\n"
         "kiosk-circuit COMMAND --help tells more about each command; --version\n"
         "prints the version.\n";
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << usage();
    return kiosk::EXIT_USAGE;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    const auto failure = kiosk::write_tool_output("kiosk-circuit", "-", usage());
    return failure ? kiosk::print_failure(failure->message) : kiosk::EXIT_SUCCEEDED;
  }
  if (name == "--version") {
    const auto failure =
        kiosk::write_tool_output("kiosk-circuit", "-", "kiosk-circuit " KIOSK_VERSION "\n");
    return failure ? kiosk::print_failure(failure->message) : kiosk::EXIT_SUCCEEDED;
  }
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const Command& command : COMMANDS) {
    if (command.subcommand().name != name) continue;
    return kiosk::run_guarded(name, command.run, args);
  }
  return kiosk::usage_error("unknown command", name);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& error) {
    std::cerr << "kiosk-circuit: " << error.what() << "\n";
    return kiosk::EXIT_FAILED;
  }
}
