/*
 * Turns a double into plain decimal text: std::to_chars yields the shortest round-trip digits in
 * scientific form, and the code then places the decimal point by hand so that no exponent remains.
 * The sign is taken off first, so the layout handles digits alone.
 */
#include "circuit/float_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace kiosk {

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  // Shortest round-trip digits in scientific form: d.ddde±x.
  char buffer[64];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view scientific(buffer, static_cast<size_t>(result.ptr - buffer));
  std::string out;
  if (scientific.front() == '-') {
    out += '-';
    scientific.remove_prefix(1);
  }
  size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') digits += c;
  }
  long exponent = std::strtol(std::string(scientific.substr(e + 1)).c_str(), nullptr, 10);
  // The number is 0.DIGITS times ten to the power of `point`.
  long point = exponent + 1;
  long count = static_cast<long>(digits.size());
  // For 1e-7 the digits are "1" and point is -6, so six zeros go between "0." and the digit.
  if (point <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-point), '0');
    out += digits;
  } else if (point >= count) {
    out += digits;
    out.append(static_cast<size_t>(point - count), '0');
  } else {
    out.append(digits, 0, static_cast<size_t>(point));
    out += '.';
    out.append(digits, static_cast<size_t>(point));
  }
  return out;
}

}  // namespace kiosk
