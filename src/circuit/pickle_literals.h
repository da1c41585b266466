// The text and byte forms of pickle arguments: decimal integers of any size,
// floats, memo ids, quoted byte strings, escaped Unicode texts, and
// little-endian two's-complement integers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// An integer of any size, known exactly when it fits in signed 64 bits.
struct BigInteger {
  bool fits = true;
  int64_t value = 0;
};

// An optional "+" or "-", then one or more ASCII digits, within int64.
std::optional<int64_t> parse_int_text(std::string_view text);

// An optional sign, one digit, then any run of digits and underscores.
std::optional<BigInteger> parse_long_text(std::string_view text);

// Little-endian two's complement; no bytes is 0.
BigInteger long_from_bytes(std::string_view bytes);

// An optional sign, then "inf", "NaN" or a decimal number with optional
// fraction and exponent (at least one digit before the exponent).
std::optional<double> parse_float_text(std::string_view text);

// An unsigned 32-bit decimal with an optional "+".
std::optional<uint32_t> parse_memo_id_text(std::string_view text);

// Removes one pair of matching surrounding quotes (single or double), if any.
std::string_view strip_string_quotes(std::string_view text);

// Decodes the backslash escapes of a quoted byte string (\\ \a \b \t \n \v
// \f \r \xHH); any other escape fails.
std::optional<std::string> decode_string_escapes(std::string_view text);

// Decodes \uXXXX and \UXXXXXXXX escapes to UTF-8; every other byte is the
// code point of its value. Non-scalar code points and other escapes fail.
std::optional<std::string> decode_unicode_escapes(std::string_view text);

}  // namespace kiosk
