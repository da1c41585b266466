// Compressing test data with zlib, for crafting gzip members and texts:
// raw DEFLATE (window bits -15) or a whole gzip member (window bits 31).
#pragma once

#include <zlib.h>

#include <string>
#include <string_view>

namespace kiosk::testing {

inline constexpr int RAW_DEFLATE = -MAX_WBITS;
inline constexpr int GZIP_MEMBER = MAX_WBITS + 16;

// `header`, when given, fills a gzip member's header fields.
std::string compress(std::string_view data, int window_bits, int level = Z_DEFAULT_COMPRESSION,
                     gz_header* header = nullptr);

}  // namespace kiosk::testing
