// The built-in circuit text: a pickle compressed into one gzip member and
// base64-encoded, or a ready text taken from a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// The most bytes that one gzip member is made from here: zlib counts the
// input and its bound in 32 bits.
inline constexpr size_t MAX_GZIP_INPUT = UINT32_MAX / 2;

// One gzip member (zlib's own gzip wrapper, best compression, no name and no
// time stamp) holding `bytes`, of at most MAX_GZIP_INPUT.
std::string gzip_member(std::string_view bytes);

// base64 of the gzip member of `pickle` (at most MAX_GZIP_INPUT bytes), followed inside the base64
// by `trailing_zeros` zero bytes after the member, which the kiosk never reads (they only make a
// long text for testing the embedding).
std::string pack_circuit_text(std::string_view pickle, size_t trailing_zeros = 0);

// The length of pack_circuit_text(pickle) or a little more, found quickly
// (the fastest compression instead of the best), without keeping the text.
uint64_t packed_text_size_bound(std::string_view pickle);

// A file's bytes as the text, less one line feed or CR LF at the very end.
std::string ready_circuit_text(std::string_view file_bytes);

// zlib's own words when it refuses the DEFLATE stream or the trailer of the
// gzip member that `text` holds; nullopt when it takes them whole, and when
// the text is no base64 or zlib cannot read the member's header (the kiosk's
// own reading judges those). The kiosk's inflater takes a few streams that
// zlib refuses; the build refuses them through this check.
std::optional<std::string> zlib_member_refusal(std::string_view text);

// The bytes that the member in `text` inflates to (up to a fault), counted
// without keeping them; 0 when the text is no base64.
uint64_t inflated_member_size(std::string_view text);

}  // namespace kiosk
