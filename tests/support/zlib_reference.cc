/*
 * Inflates bytes with zlib and words the result as the gzip reader would, giving tests an
 * independent answer to compare with. zlib_inflate runs the stream and records where it ended;
 * zlib_member_outcome uses that position to find the trailer and check it.
 */
#include "support/zlib_reference.h"

#include <zlib.h>

#include <cstdint>

namespace kiosk::testing {
namespace {

uint32_t little_endian_32(std::string_view bytes) {
  uint32_t value = 0;
  // Starts from the last byte, so 01 02 00 00 gives 0x0201. The caller must supply four bytes, and
  // the cast keeps those above 0x7f from being sign-extended.
  for (size_t i = 4; i-- > 0;) value = value << 8 | static_cast<uint8_t>(bytes[i]);
  return value;
}

}  // namespace

bool known_leniency(const std::string& zlib_message) {
  return zlib_message == "invalid code lengths set" ||
         zlib_message == "invalid literal/lengths set" || zlib_message == "invalid distances set";
}

// The explicit length keeps the zero bytes, at the first of which a plain C string would end.
std::string plain_gzip_header() { return std::string("\x1f\x8b\x08\0\0\0\0\0\0\3", 10); }

ZlibInflation zlib_inflate(std::string_view data, int window_bits) {
  z_stream stream{};
  inflateInit2(&stream, window_bits);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  ZlibInflation inflation;
  char buffer[16384];
  int status = Z_OK;
  // Unfinished input leaves the loop with Z_BUF_ERROR once no progress is possible, so `ended`
  // stays false.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    inflation.content.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflation.ended = status == Z_STREAM_END;
  inflation.consumed = stream.total_in;
  if (stream.msg != nullptr) inflation.message = stream.msg;
  inflateEnd(&stream);
  return inflation;
}

std::string zlib_member_outcome(std::string_view body, std::string* zlib_message) {
  // Negative window bits select raw DEFLATE, with no header or trailer handled by zlib.
  ZlibInflation inflation = zlib_inflate(body, -MAX_WBITS);
  if (zlib_message != nullptr) *zlib_message = inflation.message;
  if (!inflation.ended) return "error " + CORRUPT;

  const std::string& content = inflation.content;
  std::string_view trailer = body.substr(inflation.consumed);
  if (trailer.size() < 8) return "error " + NO_TRAILER;
  auto crc = static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
  if (little_endian_32(trailer) != crc ||
      little_endian_32(trailer.substr(4)) != static_cast<uint32_t>(content.size())) {
    return "error " + CHECKSUM;
  }
  return content;
}

}  // namespace kiosk::testing
