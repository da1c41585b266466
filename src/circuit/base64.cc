#include "circuit/base64.h"

#include <array>
#include <bit>
#include <cstring>
#include <optional>

namespace kiosk {
namespace {

constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Marks a byte outside the alphabet; its high bit survives OR-ing 6-bit values.
constexpr uint8_t OUTSIDE = 0xFF;

constexpr std::array<uint8_t, 256> make_decode_table() {
  std::array<uint8_t, 256> table{};
  table.fill(OUTSIDE);
  for (uint8_t value = 0; value < 64; ++value) {
    table[static_cast<uint8_t>(ALPHABET[value])] = value;
  }
  return table;
}

constexpr std::array<uint8_t, 256> DECODE = make_decode_table();

constexpr uint8_t PAD = '=';

// The first byte outside the alphabet within a group known to hold one.
Base64Error locate_outside(const uint8_t* group, size_t group_position) {
  for (size_t i = 0;; ++i) {
    if (DECODE[group[i]] == OUTSIDE) return Base64Error::invalid_byte(group_position + i, group[i]);
  }
}

// Stores the 48 bits in the top of `bits` as 6 big-endian bytes; writes 8,
// so the caller leaves 2 bytes of room after them.
inline void store_48(uint8_t* out, uint64_t bits) {
  if constexpr (std::endian::native == std::endian::little) bits = __builtin_bswap64(bits);
  std::memcpy(out, &bits, 8);
}

// Decodes the final group (1 to 8 characters starting at `start`) into out.
// Returns the number of bytes written, or the group's fault.
std::variant<size_t, Base64Error> decode_final_group(const uint8_t* text, size_t start, size_t end,
                                                     uint8_t* out) {
  uint64_t bits = 0;
  unsigned data_count = 0;
  std::optional<size_t> first_pad;
  for (size_t p = start; p < end; ++p) {
    uint8_t c = text[p];
    if (c == PAD) {
      if (p % 4 < 2) return Base64Error::invalid_byte(p, PAD);
      if (!first_pad) first_pad = p;
      continue;
    }
    if (first_pad) return Base64Error::invalid_byte(*first_pad, PAD);
    uint8_t value = DECODE[c];
    if (value == OUTSIDE) return Base64Error::invalid_byte(p, c);
    bits = bits << 6 | value;
    ++data_count;
  }
  if (data_count == 1 || data_count == 5) return Base64Error::invalid_length();
  // The leftover low bits of the last character are dropped unchecked.
  size_t byte_count = data_count * 6 / 8;
  unsigned bit_count = data_count * 6;
  for (size_t i = 0; i < byte_count; ++i) {
    out[i] = static_cast<uint8_t>(bits >> (bit_count - 8 * (i + 1)));
  }
  return byte_count;
}

}  // namespace

std::string Base64Error::description() const {
  if (kind == Kind::InvalidLength) return "InvalidLength";
  return "InvalidByte(" + std::to_string(position) + ", " + std::to_string(value) + ")";
}

std::variant<std::string, Base64Error> decode_base64(std::string_view text) {
  size_t n = text.size();
  if (n == 0) return std::string();
  size_t final_length = n % 8 == 0 ? 8 : n % 8;
  size_t leading_length = n - final_length;
  size_t groups = leading_length / 8;

  // Room for the leading part, the final group's 6 bytes at most, and the
  // 2 bytes that each 8-byte store writes past its 6.
  std::string decoded(groups * 6 + 8, '\0');
  auto* in = reinterpret_cast<const uint8_t*>(text.data());
  auto* out = reinterpret_cast<uint8_t*>(decoded.data());

  for (size_t g = 0; g < groups; ++g, in += 8, out += 6) {
    uint64_t a = DECODE[in[0]], b = DECODE[in[1]], c = DECODE[in[2]], d = DECODE[in[3]];
    uint64_t e = DECODE[in[4]], f = DECODE[in[5]], h = DECODE[in[6]], i = DECODE[in[7]];
    if ((a | b | c | d | e | f | h | i) & 0x80) return locate_outside(in, g * 8);
    store_48(out, a << 58 | b << 52 | c << 46 | d << 40 | e << 34 | f << 28 | h << 22 | i << 16);
  }

  auto final_bytes =
      decode_final_group(reinterpret_cast<const uint8_t*>(text.data()), leading_length, n, out);
  if (auto* error = std::get_if<Base64Error>(&final_bytes)) return *error;
  decoded.resize(groups * 6 + std::get<size_t>(final_bytes));
  return decoded;
}

std::string encode_base64(std::string_view bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  auto* in = reinterpret_cast<const uint8_t*>(bytes.data());
  size_t whole = bytes.size() / 3 * 3;
  for (size_t i = 0; i < whole; i += 3) {
    uint32_t bits = uint32_t{in[i]} << 16 | uint32_t{in[i + 1]} << 8 | in[i + 2];
    text += ALPHABET[bits >> 18];
    text += ALPHABET[bits >> 12 & 63];
    text += ALPHABET[bits >> 6 & 63];
    text += ALPHABET[bits & 63];
  }
  size_t rest = bytes.size() - whole;
  if (rest > 0) {
    uint32_t bits = uint32_t{in[whole]} << 16;
    if (rest == 2) bits |= uint32_t{in[whole + 1]} << 8;
    text += ALPHABET[bits >> 18];
    text += ALPHABET[bits >> 12 & 63];
    text += rest == 2 ? ALPHABET[bits >> 6 & 63] : '=';
    text += '=';
  }
  return text;
}

}  // namespace kiosk
