// zlib as the reference inflater of the gzip reader: what the reader must
// answer for a fixed gzip header followed by any bytes.
#pragma once

#include <string>
#include <string_view>

namespace kiosk::testing {

// The gzip reader's descriptions of its faults.
inline const std::string SHORT_READ =
    "Custom { kind: UnexpectedEof, error: \"failed to fill whole buffer\" }";
inline const std::string BAD_HEADER = "Custom { kind: InvalidInput, error: \"invalid gzip header\" }";
inline const std::string CHECKSUM =
    "Custom { kind: InvalidInput, error: \"corrupt gzip stream does not have a matching checksum\" }";
inline const std::string CORRUPT = "Custom { kind: InvalidInput, error: \"corrupt deflate stream\" }";
inline const std::string NO_TRAILER = "Kind(UnexpectedEof)";

// Ten header bytes with no optional field, which the reader accepts.
std::string plain_gzip_header();

// The outcome that zlib's raw inflate gives `body` read as a member's body:
// the content when zlib accepts the DEFLATE stream at its start and the eight
// bytes right after it are a matching trailer, otherwise "error " and the
// description of the fault (an invalid or unfinished stream, a short or
// mismatched trailer). `zlib_message`, when given, receives zlib's own
// wording of a fault in the stream.
std::string zlib_member_outcome(std::string_view body, std::string* zlib_message = nullptr);

}  // namespace kiosk::testing
