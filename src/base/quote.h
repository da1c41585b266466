// Quoting of texts and characters inside error descriptions: "text" and 'c',
// with backslash escapes for quotes and backslash, \t \n \r, and \u{hex} for
// every other character that is not printable (base/printable.h).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiosk {

// Double-quoted and escaped. Invalid UTF-8 sequences show as U+FFFD.
std::string quote_text(std::string_view utf8);

// quote_text() of a word from an untrusted file: a word longer than
// `max_bytes` is cut at a character's start and followed by "... (N bytes)".
std::string quote_word(std::string_view utf8, size_t max_bytes = 64);

// Single-quoted and escaped; `code_point` is a Unicode scalar value.
std::string quote_char(char32_t code_point);

}  // namespace kiosk
