// The messages with which an evaluation ends when it meets a wiring fault
// or runs out of work.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kiosk {

inline constexpr std::string_view NEVER_EVALUATED_OUTPUT = "Never evaluated the output gate!";
inline constexpr std::string_view TOO_MANY_INPUTS = "Too many inputs for one gate!";
inline constexpr std::string_view TOO_MANY_NOT_INPUTS = "Too many inputs for NOT gate!";
inline constexpr std::string_view OUTPUT_TO_INPUT = "Can't output to the input!";

// "index out of bounds: the len is L but the index is I"
std::string index_out_of_bounds_message(uint64_t length, uint64_t index);

// "Hang on, there's no gate N"
std::string no_such_gate_message(uint64_t node);

}  // namespace kiosk
