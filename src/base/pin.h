// The PIN: 16 decimal digits, so 0 to 10^16 - 1. The kiosk's check of a line
// of PIN input and the tools' exact parsing and spelling of a PIN, all pure.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// The required length of the trimmed line, in bytes of its UTF-8 form.
inline constexpr size_t PIN_LENGTH = 16;

// The largest value that a line of PIN_LENGTH digits spells: 10^16 - 1.
inline constexpr uint64_t LARGEST_PIN = [] {
  uint64_t largest = 0;
  for (size_t i = 0; i < PIN_LENGTH; ++i) largest = largest * 10 + 9;
  return largest;
}();

// The bits a PIN can have set: 0 to 53.
inline constexpr unsigned PIN_RANGE_BITS = std::bit_width(LARGEST_PIN);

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

// Exactly PIN_LENGTH ASCII digits, as the kiosk's dialogue takes them, with
// nothing around them.
std::optional<uint64_t> parse_pin(std::string_view text);

// `pin` (at most LARGEST_PIN) as the PIN_LENGTH digits a player types,
// leading zeros kept.
std::string pin_digits(uint64_t pin);

// The tools' one wording of what a PIN is, for their refusals:
// "exactly 16 decimal digits".
std::string pin_form();

}  // namespace kiosk
