// Authoring hints for a circuit pickle that the kiosk refuses: the known
// mistakes that explain a reading failure, and how to fix each.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "circuit/circuit_pickle.h"
#include "circuit/pickle_error.h"
#include "cli/tool_failure.h"

namespace kiosk {

// The hint for the bytes of `file`, which the kiosk's reading refused with
// `error`; empty when no known mistake explains it. Lines end in "\n". The
// look at python3's reading of them is refused, with a failure for the
// command to title, when that circuit would not fit in memory.
std::variant<std::string, ToolFailure> load_hint(std::string_view file, std::string_view bytes,
                                                 const PickleError& error);

// Whether the kiosk's reading of `bytes` failed at the first opcode (or
// found none): a text file, an image, ..., no pickle at all.
bool no_pickle_at_all(std::string_view bytes, const PickleError& error);

// Whether `file` is named as a Verilog source: ".v" or ".sv", in any case.
bool verilog_name(std::string_view file);

// The command that makes a circuit of the Verilog source `file`, and the
// hint that gives it for a Verilog file read as a pickle.
std::string verilog_command(std::string_view file);
std::string verilog_hint(std::string_view file);

}  // namespace kiosk
