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
    kiosk::testing::ZlibInflation gunzipped = kiosk::testing::zlib_inflate(member, 16 + MAX_WBITS);
    if (gunzipped.ended && gunzipped.content != *bytes) fail("zlib's reader finds other content");
  } else {
    const auto& error = std::get<kiosk::IoError>(whole);
    if (error.description() != std::get<kiosk::IoError>(pieces).description()) {
      fail("pieces change the error");
    }
  }

  // The same bytes as a body: zlib's raw inflate is the reference, but for
  // the reader's known leniency, in its one direction.
  std::string zlib_message;
  std::string expected = kiosk::testing::zlib_member_outcome(member, &zlib_message);
  std::string body_member = kiosk::testing::plain_gzip_header() + std::string(member);
  kiosk::GzipMemberReader body_reader(body_member);
  auto body = kiosk::read_to_end(body_reader);
  std::string outcome = std::holds_alternative<std::string>(body)
                            ? std::get<std::string>(body)
                            : "error " + std::get<kiosk::IoError>(body).description();
  bool lenient =
      kiosk::testing::known_leniency(zlib_message) && outcome != "error " + kiosk::testing::CORRUPT;
  if (outcome != expected && !lenient) fail("zlib's raw inflate disagrees");
  return 0;
}
