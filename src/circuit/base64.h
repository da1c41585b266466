// Base64 with the standard alphabet: the strict decoder of the built-in
// circuit text (optional "=" padding, no white space) and its encoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace kiosk {

struct Base64Error {
  enum class Kind { InvalidByte, InvalidLength };

  Kind kind = Kind::InvalidLength;
  size_t position = 0;  // InvalidByte: where in the text
  uint8_t value = 0;    // InvalidByte: the offending byte

  static Base64Error invalid_byte(size_t position, uint8_t value) {
    return {Kind::InvalidByte, position, value};
  }
  static Base64Error invalid_length() { return {}; }

  // `InvalidByte(8, 10)` or `InvalidLength`.
  std::string description() const;

  bool operator==(const Base64Error&) const = default;
};

// Decodes in one pass: everything before the final group goes 8 characters
// to 6 bytes at a time; the final group (the last 1 to 8 characters) takes
// the padding rules. The first fault is reported.
std::variant<std::string, Base64Error> decode_base64(std::string_view text);

// Standard alphabet with "=" padding, no line breaks.
std::string encode_base64(std::string_view bytes);

}  // namespace kiosk
