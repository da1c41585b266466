#include "circuit/gzip_member_reader.h"

#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <cstring>

#include "base/little_endian.h"

namespace kiosk {
namespace {

constexpr uint8_t ID1 = 0x1f;
constexpr uint8_t ID2 = 0x8b;
constexpr uint8_t CM_DEFLATE = 8;
constexpr uint8_t FHCRC = 1 << 1;
constexpr uint8_t FEXTRA = 1 << 2;
constexpr uint8_t FNAME = 1 << 3;
constexpr uint8_t FCOMMENT = 1 << 4;

IoError short_read() {
  return IoError::custom(IoErrorKind::UnexpectedEof, "failed to fill whole buffer");
}
IoError bad_header() { return IoError::custom(IoErrorKind::InvalidInput, "invalid gzip header"); }
IoError checksum_mismatch() {
  return IoError::custom(IoErrorKind::InvalidInput,
                         "corrupt gzip stream does not have a matching checksum");
}
IoError corrupt_deflate() {
  return IoError::custom(IoErrorKind::InvalidInput, "corrupt deflate stream");
}

// The CRC-32 of RFC 1952, continued from `crc` (0 to start).
uint32_t crc32_of(uint32_t crc, const void* data, size_t size) {
  return ::crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
}

// DEFLATE's largest expansion: a 258-byte match in two bits.
constexpr size_t MAX_EXPANSION = 258 * 4;

// The inflater's counters are 32 bits wide.
constexpr size_t MAX_INFLATER_ROOM = UINT32_MAX;

}  // namespace

GzipMemberReader::GzipMemberReader(std::string_view member)
    : member_(member), staging_(new uint8_t[STAGING_SIZE]()) {
  if (std::optional<IoError> error = read_header()) {
    error_ = std::move(error);
    state_ = State::Failed;
    return;
  }
  // Left uninitialised: the init sets every field the inflater reads before
  // writing it, and its 85 KiB of tables are touched only as they are used.
  inflater_.reset(new inflate_state);
  ::isal_inflate_init(inflater_.get());
  inflater_->crc_flag = ISAL_DEFLATE;  // a raw DEFLATE stream, no wrapper
  inflater_->hist_bits = 0;            // the whole 32 KiB window
  state_ = State::Body;
}

GzipMemberReader::~GzipMemberReader() = default;

size_t GzipMemberReader::size_hint() const {
  if (state_ == State::Failed || member_.size() < 4) return 0;
  auto isize = load_little_endian<uint32_t>(
      reinterpret_cast<const uint8_t*>(member_.data()) + member_.size() - 4, 4);
  return std::min<size_t>(isize, member_.size() * MAX_EXPANSION);
}

void GzipMemberReader::refill_if_empty() {
  if (staged() > 0 || member_position_ == member_.size()) return;
  size_t count = std::min(STAGING_SIZE, member_.size() - member_position_);
  std::memcpy(staging_.get(), member_.data() + member_position_, count);
  member_position_ += count;
  staged_begin_ = 0;
  staged_end_ = count;
}

void GzipMemberReader::consume(size_t count) {
  staged_begin_ += count;
  consumed_ += count;
}

void GzipMemberReader::unconsume(size_t count) {
  consumed_ -= count;
  if (staged_begin_ >= count) {
    staged_begin_ -= count;
    return;
  }
  // They came with an earlier fill: the next fill starts at them.
  member_position_ = consumed_;
  staged_begin_ = staged_end_ = 0;
}

bool GzipMemberReader::read_exact(uint8_t* destination, size_t count) {
  while (count > 0) {
    refill_if_empty();
    if (staged() == 0) return false;
    size_t chunk = std::min(count, staged());
    if (destination != nullptr) {
      std::memcpy(destination, staging_.get() + staged_begin_, chunk);
      destination += chunk;
    }
    consume(chunk);
    count -= chunk;
  }
  return true;
}

void GzipMemberReader::skip_zero_terminated() {
  for (;;) {
    refill_if_empty();
    if (staged() == 0) return;  // unterminated: the field ends with the data
    const uint8_t* begin = staging_.get() + staged_begin_;
    auto* zero = static_cast<const uint8_t*>(std::memchr(begin, 0, staged()));
    if (zero != nullptr) {
      consume(static_cast<size_t>(zero - begin) + 1);
      return;
    }
    consume(staged());
  }
}

std::optional<IoError> GzipMemberReader::read_header() {
  uint8_t fixed[10];
  if (!read_exact(fixed, sizeof fixed)) return short_read();
  if (fixed[0] != ID1 || fixed[1] != ID2 || fixed[2] != CM_DEFLATE) return bad_header();
  // FTEXT and the reserved bits 5 to 7 are ignored, and so are MTIME, XFL
  // and OS.
  uint8_t flags = fixed[3];
  if (flags & FEXTRA) {
    uint8_t length_bytes[2];
    if (!read_exact(length_bytes, 2)) return short_read();
    if (!read_exact(nullptr, load_little_endian<uint32_t>(length_bytes, 2))) return short_read();
  }
  if (flags & FNAME) skip_zero_terminated();
  if (flags & FCOMMENT) skip_zero_terminated();
  if (flags & FHCRC) {
    // Every header byte taken so far lies at the start of the member.
    uint32_t crc = crc32_of(0, member_.data(), consumed_);
    uint8_t stored[2];
    if (!read_exact(stored, 2)) return short_read();
    if (load_little_endian<uint32_t>(stored, 2) != (crc & 0xffff)) return checksum_mismatch();
  }
  return std::nullopt;
}

std::variant<size_t, IoError> GzipMemberReader::read(char* buffer, size_t size) {
  switch (state_) {
    case State::End: return size_t{0};
    case State::Failed: {
      IoError error = std::move(*error_);
      error_.reset();
      state_ = State::End;
      return error;
    }
    case State::Body:
    case State::Trailer: break;
  }
  if (error_) return *error_;
  std::variant<size_t, IoError> result =
      state_ == State::Body ? read_body(buffer, size) : read_trailer();
  if (auto* error = std::get_if<IoError>(&result)) error_ = *error;
  return result;
}

std::variant<size_t, IoError> GzipMemberReader::read_body(char* buffer, size_t size) {
  if (size == 0) return size_t{0};
  inflate_state& inflater = *inflater_;
  auto room = static_cast<uint32_t>(std::min(size, MAX_INFLATER_ROOM));
  inflater.next_out = reinterpret_cast<uint8_t*>(buffer);
  inflater.avail_out = room;
  for (;;) {
    refill_if_empty();
    auto available = static_cast<uint32_t>(staged());
    inflater.next_in = staging_.get() + staged_begin_;
    inflater.avail_in = available;
    if (!deflate_ended_ && ::isal_inflate(&inflater) != ISAL_DECOMP_OK) return corrupt_deflate();
    // Whatever the inflater left unread follows the final block: the trailer.
    size_t used = available - inflater.avail_in;
    consume(used);
    size_t produced = room - inflater.avail_out;
    if (!deflate_ended_ && inflater.block_state == ISAL_BLOCK_FINISH) {
      deflate_ended_ = true;
      // The inflater loads input ahead into its bit buffer: the whole bytes
      // left there follow the final block and belong to the trailer.
      unconsume(static_cast<size_t>(inflater.read_in_length / 8));
    }
    if (produced > 0) {
      crc_ = crc32_of(crc_, buffer, produced);
      size_ += static_cast<uint32_t>(produced);
      return produced;
    }
    if (deflate_ended_) {
      state_ = State::Trailer;
      return read_trailer();
    }
    // No progress: the data ended before the final block was complete.
    if (used == 0) return corrupt_deflate();
  }
}

std::variant<size_t, IoError> GzipMemberReader::read_trailer() {
  uint8_t trailer[8];
  if (!read_exact(trailer, sizeof trailer)) return IoError::bare(IoErrorKind::UnexpectedEof);
  if (load_little_endian<uint32_t>(trailer, 4) != crc_ ||
      load_little_endian<uint32_t>(trailer + 4, 4) != size_) {
    return checksum_mismatch();
  }
  // Whatever follows the trailer is never looked at.
  state_ = State::End;
  return size_t{0};
}

}  // namespace kiosk
