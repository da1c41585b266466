// kiosk-pack: `kiosk-circuit pack` alone. The build packs the built-in
// circuit with it, so the kiosk builds without the deployer's tools and
// their libraries.

#include <string_view>
#include <vector>

#include "circuit_cli/command_line.h"
#include "circuit_cli/commands.h"

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  return kiosk::run_guarded(kiosk::pack_command(), args);
}
