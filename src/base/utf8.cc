/*
 * Turns bytes into code points and back, one sequence at a time. decode_utf8 judges a sequence by
 * its lead byte, then its second byte, then the remaining continuation bytes; validation, trimming
 * and the header's lossy walk all advance by the length it returns. Where it returns 0, the lossy
 * walk asks invalid_sequence_length how many bytes a single U+FFFD replaces. No state is kept
 * between calls, and a position passed in must lie below the size of the text.
 */
#include "base/utf8.h"

namespace kiosk {
namespace {

unsigned char byte_at(std::string_view bytes, size_t pos) {
  return static_cast<unsigned char>(bytes[pos]);
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The allowed range of the second byte for a given lead byte (RFC 3629).
bool second_byte_ok(unsigned char lead, unsigned char b) {
  // E0 and F0 start higher to refuse overlong forms, ED stops at 9F to refuse the surrogates, and
  // F4 stops at 8F to stay within U+10FFFF.
  switch (lead) {
    case 0xE0: return b >= 0xA0 && b <= 0xBF;
    case 0xED: return b >= 0x80 && b <= 0x9F;
    case 0xF0: return b >= 0x90 && b <= 0xBF;
    case 0xF4: return b >= 0x80 && b <= 0x8F;
    default: return is_continuation(b);
  }
}

size_t sequence_length(unsigned char lead) {
  if (lead < 0x80) return 1;
  // C0 and C1 could only begin overlong forms, so they get 0 like continuation bytes and F5
  // upwards.
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

}  // namespace

size_t decode_utf8(std::string_view bytes, size_t pos, char32_t& code_point) {
  unsigned char lead = byte_at(bytes, pos);
  size_t length = sequence_length(lead);
  if (length == 0 || pos + length > bytes.size()) return 0;
  if (length == 1) {
    code_point = lead;
    return 1;
  }
  if (!second_byte_ok(lead, byte_at(bytes, pos + 1))) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (!is_continuation(byte_at(bytes, pos + i))) return 0;
  }
  // The shift leaves the lead byte's payload bits: 0x1F, 0x0F or 0x07 for lengths 2, 3 and 4. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t value = lead & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    value = (value << 6) | (byte_at(bytes, pos + i) & 0x3F);
  }
  code_point = value;
  return length;
}

size_t invalid_sequence_length(std::string_view bytes, size_t pos) {
  unsigned char lead = byte_at(bytes, pos);
  size_t length = sequence_length(lead);
  if (length <= 1) return 1;
  size_t taken = 1;
  if (pos + 1 >= bytes.size() || !second_byte_ok(lead, byte_at(bytes, pos + 1))) {
    return taken;
  }
  ++taken;
  // Stops at the first byte that cannot continue the sequence, so that byte is decoded afresh: E2
  // 82 41 gives 2, and the 41 still shows as "A".
  while (taken < length && pos + taken < bytes.size() &&
         is_continuation(byte_at(bytes, pos + taken))) {
    ++taken;
  }
  return taken;
}

bool is_valid_utf8(std::string_view bytes) {
  size_t pos = 0;
  const size_t size = bytes.size();
  while (pos < size) {
    // Runs of ASCII are the common case: skip them eight bytes at a time.
    while (pos + 8 <= size) {
      unsigned long long word = 0;
      for (size_t i = 0; i < 8; ++i) {
        word |= static_cast<unsigned long long>(byte_at(bytes, pos + i)) << (8 * i);
      }
      // A high bit in any of the eight bytes means non-ASCII; the code below then decodes one
      // sequence and the fast loop is tried again.
      if (word & 0x8080808080808080ULL) break;
      pos += 8;
    }
    if (pos >= size) break;
    char32_t c = 0;
    size_t length = decode_utf8(bytes, pos, c);
    if (length == 0) return false;
    pos += length;
  }
  return true;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

std::string to_utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for_each_code_point_lossy(bytes, [&](char32_t c) { append_utf8(out, c); });
  return out;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

std::string_view trim_white_space(std::string_view text) {
  size_t begin = 0;
  while (begin < text.size()) {
    char32_t c = 0;
    size_t length = decode_utf8(text, begin, c);
    if (length == 0 || !is_white_space(c)) break;
    begin += length;
  }
  size_t end = text.size();
  while (end > begin) {
    // Step back to the start of the last code point.
    size_t start = end - 1;
    while (start > begin && is_continuation(byte_at(text, start))) --start;
    char32_t c = 0;
    size_t length = decode_utf8(text, start, c);
    // The sequence must reach exactly to `end`; otherwise the tail holds stray or cut-off bytes,
    // and trimming stops there.
    if (length != end - start || !is_white_space(c)) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

}  // namespace kiosk
