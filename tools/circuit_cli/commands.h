// The subcommands of kiosk-circuit. Each takes the words after its name and
// returns the process's exit status (command_line.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "circuit/circuit.h"
#include "circuit_cli/command_line.h"

namespace kiosk {

int run_check_command(std::span<const std::string_view> args);
int run_pin_command(std::span<const std::string_view> args);
int run_convert_command(std::span<const std::string_view> args);
int run_eval_command(std::span<const std::string_view> args);
int run_dot_command(std::span<const std::string_view> args);
int run_pack_command(std::span<const std::string_view> args);
int run_import_command(std::span<const std::string_view> args);
int run_export_command(std::span<const std::string_view> args);
int run_solve_command(std::span<const std::string_view> args);

// Each subcommand's name, one-line summary, usage and options.
const Subcommand& check_subcommand();
const Subcommand& pin_subcommand();
const Subcommand& convert_subcommand();
const Subcommand& eval_subcommand();
const Subcommand& dot_subcommand();
const Subcommand& pack_subcommand();
const Subcommand& import_subcommand();
const Subcommand& export_subcommand();
const Subcommand& solve_subcommand();

// Why a circuit file was not loaded, for stderr: the lines of the message
// with the command's title (the kiosk's own when it refuses the file),
// without the last line feed.
struct LoadFailure {
  std::string message;
};

// The circuit in `path` as the kiosk reads it.
std::variant<Circuit, LoadFailure> load_circuit_file(const Subcommand& subcommand,
                                                     const std::string& path);

}  // namespace kiosk
