// kiosk-circuit: the deployer's tool for the kiosk's circuits. Checks a
// circuit as the kiosk would run it, writes PIN circuits, converts python3's
// default pickles, evaluates PINs, draws the circuit, packs it for the build,
// imports and exports AIGER and BLIF netlists, and finds the PINs that open
// the kiosk.
//
// Errors are values: the libraries and the output and command-line
// plumbing return a ToolFailure and print nothing; the dispatcher prints a
// command's failure once and returns its exit status, which only main turns
// into the process's end. tools/README.md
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

// The subcommands in the order kiosk-circuit --help lists them.
const kiosk::Command& (*const COMMANDS[])() = {
    kiosk::check_command,  kiosk::pin_command,    kiosk::convert_command,
    kiosk::eval_command,   kiosk::dot_command,    kiosk::pack_command,
    kiosk::import_command, kiosk::export_command, kiosk::solve_command,
};

// Every command's synopsis, as its own usage gives it, and its summary.
std::string usage() {
  std::string text = "usage: kiosk-circuit COMMAND [ARGUMENTS]\n\n";
  for (const auto command : COMMANDS) {
    const kiosk::CommandPage& page = *command().page;
    text += "  " + kiosk::synopsis(page, command().options) + "\n      " +
            std::string(page.summary) + "\n";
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
    return failure ? kiosk::print_failure(*failure) : kiosk::EXIT_SUCCEEDED;
  }
  if (name == "--version") {
    const auto failure =
        kiosk::write_tool_output("kiosk-circuit", "-", "kiosk-circuit " KIOSK_VERSION "\n");
    return failure ? kiosk::print_failure(*failure) : kiosk::EXIT_SUCCEEDED;
  }
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const auto command : COMMANDS) {
    if (command().page->name == name) return kiosk::run_guarded(command(), args);
  }
  return kiosk::print_failure(kiosk::usage_failure("unknown command", name));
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
