// The reader of the first gzip member in a byte buffer: our own header
// parsing, ISA-L's streaming raw inflate for the body, and the trailer's checks.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/io_error.h"

struct inflate_state;

namespace kiosk {

class GzipMemberReader {
 public:
  // The constructor reads the header and leaves the reader in Body, or in
  // Failed with the header's error.
  enum class State { Body, Trailer, Failed, End };

  static constexpr size_t STAGING_SIZE = 32768;

  // Reads the header at once; its optional fields (extra, name, comment) are
  // checked and skipped. A faulty header is handed out by the first read.
  // `member` must outlive the reader.
  explicit GzipMemberReader(std::string_view member);
  ~GzipMemberReader();
  GzipMemberReader(const GzipMemberReader&) = delete;
  GzipMemberReader& operator=(const GzipMemberReader&) = delete;

  // Places up to `size` inflated bytes in `buffer` and returns their number:
  // 0 once the member has ended (after a good trailer). After an error from
  // the body or the trailer every read returns that error again.
  std::variant<size_t, IoError> read(char* buffer, size_t size);

  // A first capacity for the inflated bytes: the ISIZE in the last four
  // bytes of the data, which are the trailer when the member fills the data
  // alone. Untrusted, so capped by the most that DEFLATE can expand the data
  // to; 0 when there is none.
  size_t size_hint() const;

  State state() const { return state_; }

 private:
  // The staging buffer, refilled from the member only once it is empty.
  size_t staged() const { return staged_end_ - staged_begin_; }
  void refill_if_empty();
  void consume(size_t count);
  // Hands the last `count` consumed bytes back, to be read again.
  void unconsume(size_t count);
  // Takes exactly `count` bytes, copied to `destination` unless it is null;
  // as many as remain and false when fewer do.
  bool read_exact(uint8_t* destination, size_t count);
  // Takes bytes up to and including a zero byte, or to the end of the data.
  void skip_zero_terminated();

  std::optional<IoError> read_header();
  std::variant<size_t, IoError> read_body(char* buffer, size_t size);
  std::variant<size_t, IoError> read_trailer();

  std::string_view member_;
  size_t member_position_ = 0;  // bytes moved into the staging buffer so far
  size_t consumed_ = 0;         // bytes taken out of the staging buffer so far
  std::unique_ptr<uint8_t[]> staging_;
  size_t staged_begin_ = 0;
  size_t staged_end_ = 0;

  std::unique_ptr<inflate_state> inflater_;
  bool deflate_ended_ = false;
  uint32_t crc_ = 0;   // CRC-32 of the inflated bytes
  uint32_t size_ = 0;  // inflated bytes modulo 2^32

  State state_ = State::Body;
  std::optional<IoError> error_;  // the header's (Failed) or a later sticky one
};

// Reads until a read returns 0. The buffer starts with room for
// `first_capacity` bytes and one more read, grows by at least 32 bytes and at
// least doubles whenever it is full; the new room is zero-filled and offered
// to the reader. Interrupted reads are retried; any other error ends it.
template <typename Reader>
std::variant<std::string, IoError> read_to_end(Reader& reader, size_t first_capacity = 0) {
  std::string bytes;
  if (first_capacity > 0) bytes.resize(first_capacity + 32);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(std::max(bytes.size() * 2, bytes.size() + 32));
    std::variant<size_t, IoError> result =
        reader.read(bytes.data() + filled, bytes.size() - filled);
    if (auto* error = std::get_if<IoError>(&result)) {
      if (error->kind() == IoErrorKind::Interrupted) continue;
      return std::move(*error);
    }
    size_t count = std::get<size_t>(result);
    if (count == 0) break;
    filled += count;
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace kiosk
