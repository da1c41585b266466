// The subcommands of kiosk-circuit. Each takes the words after its name and
// returns the process's exit status (command_line.h).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// The circuit in `path` as the kiosk reads it, or nullopt after a message on
// stderr (the kiosk's own, when it refuses the file).
std::optional<Circuit> load_circuit_file(const Subcommand& subcommand, const std::string& path);

}  // namespace kiosk
