/*
 * Turns the text and raw bytes of pickle arguments into numbers and strings, without touching a
 * stack or reporting positions. The text parsers take a sign off first, then check every remaining
 * character; a malformed text gives nullopt, and the caller makes the error of it. Integers are
 * gathered as an unsigned magnitude against a limit that depends on the sign, so overflow is found
 * before it happens. The functions keep no state between calls.
 */
#include "circuit/pickle_literals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "base/little_endian.h"
#include "base/utf8.h"

namespace kiosk {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads `count` hex digits at `pos`, or fails.
std::optional<uint32_t> read_hex(std::string_view text, size_t pos, size_t count) {
  // `pos` must not exceed text.size(), or the subtraction wraps. Callers pass one past an index
  // they have just read, which is at most the size. With `count` at most 8, the value fits 32
  // bits.
  if (text.size() - pos < count) return std::nullopt;
  uint32_t value = 0;
  for (size_t i = 0; i < count; ++i) {
    int digit = hex_value(text[pos + i]);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// Splits off an optional sign; returns whether it was a minus.
bool take_sign(std::string_view& text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    bool negative = text[0] == '-';
    text.remove_prefix(1);
    return negative;
  }
  return false;
}

// The magnitude limit of a signed 64-bit value of the given sign.
uint64_t magnitude_limit(bool negative) {
  // The negative side reaches one further: 9223372036854775808 is allowed after a minus, but
  // 9223372036854775807 is the most without one.
  return negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
}

int64_t apply_sign(uint64_t magnitude, bool negative) {
  // The subtraction is done unsigned because negating int64 could overflow: for 2^63, 0 - 2^63
  // wraps to 2^63 again, which converts to the lowest int64.
  return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// Adds one digit to `magnitude`; false once the value passes `limit`.
bool add_digit(uint64_t& magnitude, char c, uint64_t limit) {
  uint64_t digit = static_cast<uint64_t>(c - '0');
  // Tests before multiplying, so that the product cannot wrap. With limit 9223372036854775807 and
  // magnitude 922337203685477580, a 7 gives (limit - 7) / 10 = 922337203685477580 and passes,
  // while an 8 gives 922337203685477579 and fails. `c` must be a digit already.
  if (magnitude > (limit - digit) / 10) return false;
  magnitude = magnitude * 10 + digit;
  return true;
}

size_t digit_run(std::string_view text, size_t pos) {
  size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  return pos - start;
}

}  // namespace

std::optional<int64_t> parse_int_text(std::string_view text) {
  bool negative = take_sign(text);
  // A lone sign or an empty text would skip the loop and come out as 0.
  if (text.empty()) return std::nullopt;
  uint64_t limit = magnitude_limit(negative);
  uint64_t magnitude = 0;
  for (char c : text) {
    if (!is_digit(c) || !add_digit(magnitude, c, limit)) return std::nullopt;
  }
  return apply_sign(magnitude, negative);
}

std::optional<BigInteger> parse_long_text(std::string_view text) {
  bool negative = take_sign(text);
  if (text.empty() || !is_digit(text[0])) return std::nullopt;
  uint64_t limit = magnitude_limit(negative);
  uint64_t magnitude = 0;
  BigInteger result;
  for (char c : text) {
    if (c == '_') continue;
    if (!is_digit(c)) return std::nullopt;
    // Once too large, the magnitude is no longer updated, but the loop goes on so that a bad
    // character later in the text still fails. The value then stays 0 with `fits` false.
    if (result.fits && !add_digit(magnitude, c, limit)) result.fits = false;
  }
  if (result.fits) result.value = apply_sign(magnitude, negative);
  return result;
}

BigInteger long_from_bytes(std::string_view bytes) {
  BigInteger result;
  if (bytes.empty()) return result;
  size_t low = std::min<size_t>(bytes.size(), 8);
  uint64_t value = load_little_endian<uint64_t>(bytes.data(), low);
  // The sign is taken from the highest byte loaded. For longer inputs that is the eighth byte, and
  // the loop below checks that the rest agrees with it.
  bool negative = (static_cast<unsigned char>(bytes[low - 1]) & 0x80) != 0;
  // Fills the bytes above the input with ones: the single byte FF loads as 255 and becomes -1,
  // while FF 00 has a clear top bit and stays 255. At eight bytes there is nothing to fill, and a
  // shift by 64 would be undefined.
  if (low < 8 && negative) value |= ~uint64_t{0} << (8 * low);
  // Beyond eight bytes, the value fits only if the rest is sign extension.
  char extension = negative ? '\xff' : '\0';
  for (size_t i = 8; i < bytes.size(); ++i) {
    if (bytes[i] != extension) {
      result.fits = false;
      return result;
    }
  }
  result.value = static_cast<int64_t>(value);
  return result;
}

std::optional<double> parse_float_text(std::string_view text) {
  std::string_view rest = text;
  bool negative = take_sign(rest);
  if (rest == "inf") return negative ? -HUGE_VAL : HUGE_VAL;
  if (rest == "NaN")
    return negative ? -std::numeric_limits<double>::quiet_NaN()
                    : std::numeric_limits<double>::quiet_NaN();
  size_t pos = digit_run(rest, 0);
  size_t digits = pos;
  if (pos < rest.size() && rest[pos] == '.') {
    size_t fraction = digit_run(rest, pos + 1);
    digits += fraction;
    pos += 1 + fraction;
  }
  // Digits on either side of the point count together, so "5." and ".5" pass while "." and "e3"
  // fail.
  if (digits == 0) return std::nullopt;
  if (pos < rest.size() && (rest[pos] == 'e' || rest[pos] == 'E')) {
    size_t exponent_start = pos + 1;
    if (exponent_start < rest.size() &&
        (rest[exponent_start] == '+' || rest[exponent_start] == '-')) {
      ++exponent_start;
    }
    size_t exponent_digits = digit_run(rest, exponent_start);
    if (exponent_digits == 0) return std::nullopt;
    pos = exponent_start + exponent_digits;
  }
  // Anything left over, such as the "x" of "1.5x", fails here; strtod would silently stop before
  // it.
  if (pos != rest.size()) return std::nullopt;
  // The text is checked; strtod gives the correctly rounded value, with
  // overflow to infinity and underflow to zero.
  std::string terminated(text);
  return std::strtod(terminated.c_str(), nullptr);
}

std::optional<uint32_t> parse_memo_id_text(std::string_view text) {
  if (!text.empty() && text[0] == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t magnitude = 0;
  for (char c : text) {
    // The limit of UINT32_MAX makes the narrowing below lossless; 4294967296 fails at its last
    // digit.
    if (!is_digit(c) || !add_digit(magnitude, c, UINT32_MAX)) return std::nullopt;
  }
  return static_cast<uint32_t>(magnitude);
}

std::string_view strip_string_quotes(std::string_view text) {
  // The size test keeps a single quote character from serving as both the opening and the closing
  // one.
  if (text.size() >= 2 && (text[0] == '\'' || text[0] == '"') && text.back() == text[0]) {
    return text.substr(1, text.size() - 2);
  }
  return text;
}

std::optional<std::string> decode_string_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c != '\\') {
      out += c;
      continue;
    }
    // A backslash at the very end has nothing to escape and fails.
    if (++pos == text.size()) return std::nullopt;
    switch (text[pos]) {
      case '\\': out += '\\'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 't': out += '\t'; break;
      case 'n': out += '\n'; break;
      case 'v': out += '\v'; break;
      case 'f': out += '\f'; break;
      case 'r': out += '\r'; break;
      case 'x': {
        std::optional<uint32_t> value = read_hex(text, pos + 1, 2);
        if (!value) return std::nullopt;
        out += static_cast<char>(*value);
        // Leaves `pos` on the second hex digit, and the loop's own increment moves past it. The
        // decoded byte may be any value, so the result need not be UTF-8.
        pos += 2;
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

std::optional<std::string> decode_unicode_escapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t pos = 0; pos < text.size(); ++pos) {
    auto byte = static_cast<unsigned char>(text[pos]);
    if (byte != '\\') {
      // A raw byte E9 is taken as U+00E9 and written as C3 A9, so the result can be longer than
      // the space reserved.
      append_utf8(out, byte);
      continue;
    }
    if (++pos == text.size()) return std::nullopt;
    size_t count = text[pos] == 'u' ? 4 : text[pos] == 'U' ? 8 : 0;
    if (count == 0) return std::nullopt;
    std::optional<uint32_t> code_point = read_hex(text, pos + 1, count);
    if (!code_point || *code_point > 0x10FFFF || (*code_point >= 0xD800 && *code_point <= 0xDFFF)) {
      return std::nullopt;
    }
    append_utf8(out, *code_point);
    pos += count;
  }
  return out;
}

}  // namespace kiosk
