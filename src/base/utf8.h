// UTF-8 helpers: validation, lossy decoding, encoding, and trimming of the
// Unicode White_Space characters at both ends of a text.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk {

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value.
void append_utf8(std::string& out, char32_t code_point);

// The text with each invalid sequence replaced by U+FFFD (maximal subparts).
std::string to_utf8_lossy(std::string_view bytes);

// The part of valid UTF-8 text between leading and trailing White_Space
// characters (U+0009..U+000D, U+0020, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000). U+200B and U+FEFF are not white.
std::string_view trim_white_space(std::string_view utf8);

bool is_white_space(char32_t code_point);

// Decodes one sequence at `bytes[pos]`. Returns its length, or 0 when the
// bytes there are not a valid sequence (then `code_point` is unchanged).
size_t decode_utf8(std::string_view bytes, size_t pos, char32_t& code_point);

// Calls `visit` for every code point, U+FFFD for each invalid sequence.
template <typename Visit>
void for_each_code_point_lossy(std::string_view bytes, Visit&& visit);

// Length of the maximal subpart of an invalid sequence at `pos` (at least 1).
size_t invalid_sequence_length(std::string_view bytes, size_t pos);

template <typename Visit>
void for_each_code_point_lossy(std::string_view bytes, Visit&& visit) {
  size_t pos = 0;
  while (pos < bytes.size()) {
    char32_t c = 0;
    size_t length = decode_utf8(bytes, pos, c);
    if (length == 0) {
      visit(char32_t{0xFFFD});
      pos += invalid_sequence_length(bytes, pos);
    } else {
      visit(c);
      pos += length;
    }
  }
}

}  // namespace kiosk
