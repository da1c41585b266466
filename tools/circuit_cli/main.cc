// kiosk-circuit: the deployer's tool for the kiosk's circuits. Checks a
// circuit as the kiosk would run it, writes PIN circuits, converts python3's
// default pickles, evaluates PINs, draws the circuit, packs it for the build,
// imports and exports AIGER and BLIF netlists, and finds the PINs that open
// the kiosk.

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

constexpr std::string_view USAGE =
    "usage: kiosk-circuit COMMAND [ARGUMENTS]\n"
    "\n"
    "  check FILE                               what the kiosk does with the circuit\n"
    "  pin PIN [-o FILE] [--protocol N]         write a circuit that accepts one PIN\n"
    "  convert FILE [-o OUT] [--protocol N]     rewrite python3's default pickle so\n"
    "                                           that the kiosk loads it\n"
    "  eval FILE [PIN ...]                      evaluate PINs (or stdin's lines)\n"
    "  dot FILE [-o OUT]                        draw the circuit as a Graphviz graph\n"
    "  pack FILE [-o OUT] [--force]             the base64 gzip text for the build\n"
    "  import NETLIST [-o OUT] [--protocol N]   a circuit from an AIGER or BLIF file\n"
    "  export FILE -o OUT.{aag,aig,blif}        the circuit's function as AIGER or BLIF\n"
    "  solve FILE [--max N] [--expect PIN]      find the PINs that open the kiosk\n"
    "\n"
    "FILE is a circuit pickle; - stands for standard input or output.\n"
    "kiosk-circuit COMMAND --help tells more about each command.\n";

struct Command {
  std::string_view name;
  int (*run)(std::span<const std::string_view>);
};

constexpr Command COMMANDS[] = {
    {"check", kiosk::run_check_command},     {"pin", kiosk::run_pin_command},
    {"convert", kiosk::run_convert_command}, {"eval", kiosk::run_eval_command},
    {"dot", kiosk::run_dot_command},         {"pack", kiosk::run_pack_command},
    {"import", kiosk::run_import_command},   {"export", kiosk::run_export_command},
    {"solve", kiosk::run_solve_command},
};

int run(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << USAGE;
    return kiosk::EXIT_USAGE;
  }
  const std::string_view name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    return kiosk::write_tool_output("kiosk-circuit", "-", USAGE) ? kiosk::EXIT_SUCCEEDED
                                                                 : kiosk::EXIT_FAILED;
  }
  const std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const Command& command : COMMANDS) {
    if (command.name != name) continue;
    return kiosk::run_guarded(name, command.run, args);
  }
  std::cerr << "kiosk-circuit: unknown command " << name << "\n" << USAGE;
  return kiosk::EXIT_USAGE;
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
