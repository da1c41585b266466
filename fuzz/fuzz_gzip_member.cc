// Fuzz target: bytes of any kind as a gzip member. Reading to the end must
// give the same bytes or error however small the caller's pieces, and where
// zlib's own gzip reader also accepts the member, the same content. The same
// bytes as the body of a member with a plain header must give what zlib's raw
// inflate gives: the same verdict, content and trailer position.
#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "circuit/gzip_member_reader.h"
#include "finding.h"
#include "support/zlib_reference.h"

namespace {

// Reads with pieces of 1, 2, 3, ... bytes in turn.
std::variant<std::string, kiosk::IoError> read_in_pieces(std::string_view member) {
  kiosk::GzipMemberReader reader(member);
  std::string bytes;
  char piece[7];
  for (size_t turn = 0;; ++turn) {
    auto result = reader.read(piece, 1 + turn % sizeof piece);
    if (auto* error = std::get_if<kiosk::IoError>(&result)) return *error;
    size_t count = std::get<size_t>(result);
    if (count == 0) return bytes;
    bytes.append(piece, count);
  }
}

// zlib's gzip decoding of the first member, or nullopt when it refuses.
std::optional<std::string> zlib_gunzip(std::string_view member) {
  z_stream stream{};
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) fail("inflateInit2");
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member.data()));
  stream.avail_in = static_cast<uInt>(member.size());
  std::string out;
  char buffer[4096];
  int status = Z_OK;
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(buffer, sizeof buffer - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // 4 GiB of input cannot occur here; zlib's counters are 32 bits.
  const std::string_view member(reinterpret_cast<const char*>(data), size);
  kiosk::GzipMemberReader reader(member);
  auto whole = kiosk::read_to_end(reader);
  auto pieces = read_in_pieces(member);
  if (whole.index() != pieces.index()) fail("pieces change success");
  if (auto* bytes = std::get_if<std::string>(&whole)) {
    if (*bytes != std::get<std::string>(pieces)) fail("pieces change the content");
    if (std::optional<std::string> expected = zlib_gunzip(member)) {
      if (*expected != *bytes) fail("zlib's reader finds other content");
    }
  } else {
    const auto& error = std::get<kiosk::IoError>(whole);
    if (error.description() != std::get<kiosk::IoError>(pieces).description()) {
      fail("pieces change the error");
    }
  }

  // The one known leniency of the inflater: a distance code with gaps that
  // the stream never uses, which zlib refuses at the block's header.
  std::string zlib_message;
  std::string expected = kiosk::testing::zlib_member_outcome(member, &zlib_message);
  std::string body_member = kiosk::testing::plain_gzip_header() + std::string(member);
  kiosk::GzipMemberReader body_reader(body_member);
  auto body = kiosk::read_to_end(body_reader);
  std::string outcome = std::holds_alternative<std::string>(body)
                            ? std::get<std::string>(body)
                            : "error " + std::get<kiosk::IoError>(body).description();
  if (outcome != expected && zlib_message != "invalid distances set") {
    fail("zlib's raw inflate disagrees");
  }
  return 0;
}
