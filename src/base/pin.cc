#include "base/pin.h"

#include "base/utf8.h"

namespace kiosk {

std::optional<uint64_t> parse_pin_number(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    uint64_t digit = static_cast<uint64_t>(c - '0');
    // For 18446744073709551616 the product 18446744073709551610 still fits, and adding the 6
    // overflows.
    if (__builtin_mul_overflow(value, uint64_t{10}, &value) ||
        __builtin_add_overflow(value, digit, &value)) {
      return std::nullopt;
    }
  }
  return value;
}

std::optional<uint64_t> parse_pin(std::string_view text) {
  if (text.size() != PIN_LENGTH) return std::nullopt;
  uint64_t pin = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    pin = pin * 10 + static_cast<uint64_t>(c - '0');
  }
  return pin;
}

std::string pin_digits(uint64_t pin) {
  std::string digits(PIN_LENGTH, '0');
  // Fills from the right and stops once pin is 0: 42 sets the last two places and leaves fourteen
  // zeros.
  for (size_t i = PIN_LENGTH; i-- > 0 && pin != 0; pin /= 10) {
    digits[i] = static_cast<char>('0' + pin % 10);
  }
  return digits;
}

std::string pin_form() { return "exactly " + std::to_string(PIN_LENGTH) + " decimal digits"; }

PinLine check_pin_line(std::string_view line) {
  std::string_view text = trim_white_space(line);
  if (text.empty()) return {PinLineKind::Empty};
  if (text.size() != PIN_LENGTH) return {PinLineKind::WrongLength};
  std::optional<uint64_t> pin = parse_pin_number(text);
  if (!pin) return {PinLineKind::NotANumber};
  return {PinLineKind::Pin, *pin};
}

}  // namespace kiosk
