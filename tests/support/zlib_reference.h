// zlib as the reference inflater of the gzip reader: what the reader must
// answer for a fixed gzip header followed by any bytes.
#pragma once

#include <string>
#include <string_view>

namespace kiosk::testing {

// The gzip reader's descriptions of its faults.
inline const std::string SHORT_READ =
    "Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" }";
inline const std::string BAD_HEADER =
    "Custom { kind: InvalidInput, error: \"invalid gzip header\" }";
inline const std::string CHECKSUM =
    "Custom { kind: InvalidInput, error: \"corrupt gzip stream does not have a matching checksum\" "
    "}";
inline const std::string CORRUPT =
    "Custom { kind: InvalidInput, error: \"corrupt deflate stream\" }";
inline const std::string NO_TRAILER = "Kind(UnexpectedEof)";

// zlib's inflate of `data` with `window_bits` (raw DEFLATE, or a gzip
// member): whether it reached the stream's end, what it produced, how many
// bytes the stream took, and zlib's own wording of a fault.
struct ZlibInflation {
  bool ended = false;
  std::string content;
  size_t consumed = 0;
  std::string message;
};
ZlibInflation zlib_inflate(std::string_view data, int window_bits);

// Ten header bytes with no optional field, which the reader accepts.
std::string plain_gzip_header();

// The outcome that zlib's raw inflate gives `body` read as a member's body:
// the content when zlib accepts the DEFLATE stream at its start and the eight
// bytes right after it are a matching trailer, otherwise "error " and the
// description of the fault (an invalid or unfinished stream, a short or
// mismatched trailer). `zlib_message`, when given, receives zlib's own
// wording of a fault in the stream.
std::string zlib_member_outcome(std::string_view body, std::string* zlib_message = nullptr);

// The gzip reader's known leniency, by zlib's wording of the fault: zlib
// refuses a dynamic block whose code length, literal/length or distance code
// leaves gaps (but for a lone code of one bit) at the block's header; the
// reader's inflater takes it, and fails only where the stream uses a missing
// code. The reader then goes on to the trailer's checksum or the content.
bool known_leniency(const std::string& zlib_message);

}  // namespace kiosk::testing
