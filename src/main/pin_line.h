// The checks on one line of PIN input: white space trimmed at both ends, then
// 16 bytes, then an unsigned decimal number of at most 64 bits. Pure, so any
// line can be judged alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kiosk {

// The required length of the trimmed line, in bytes of its UTF-8 form.
inline constexpr size_t PIN_LENGTH = 16;

enum class PinLineKind { Empty, WrongLength, NotANumber, Pin };

struct PinLine {
  PinLineKind kind = PinLineKind::Empty;
  uint64_t pin = 0;  // set for Pin only

  bool operator==(const PinLine&) const = default;
};

// Trims, then judges the length first and the number second.
PinLine check_pin_line(std::string_view line);

// An unsigned decimal number: one optional "+", then one or more ASCII
// digits; leading zeros allowed; nullopt past 64 bits.
std::optional<uint64_t> parse_pin_number(std::string_view text);

}  // namespace kiosk
