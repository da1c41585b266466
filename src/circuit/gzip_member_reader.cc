#include "circuit/gzip_member_reader.h"

#include <zlib.h>

#include <climits>
#include <cstring>
#include <new>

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

uint32_t little_endian(const uint8_t* bytes, size_t count) {
  return load_little_endian<uint32_t>(bytes, count);
}

uint32_t crc32_of(uint32_t crc, const void* data, size_t size) {
  auto* bytes = static_cast<const Bytef*>(data);
  while (size > 0) {
    auto chunk = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
    crc = static_cast<uint32_t>(::crc32(crc, bytes, chunk));
    bytes += chunk;
    size -= chunk;
  }
  return crc;
}

// The inflater allocates through operator new, so exhausted memory there
// ends the process the same way as anywhere else in the program.
voidpf inflater_alloc(voidpf, uInt items, uInt size) {
  return ::operator new(size_t{items} * size);
}
void inflater_free(voidpf, voidpf address) { ::operator delete(address); }

}  // namespace

GzipMemberReader::GzipMemberReader(std::string_view member)
    : member_(member),
      staging_(new uint8_t[STAGING_SIZE]()),
      inflater_(std::make_unique<z_stream_s>()) {
  if (std::optional<IoError> error = read_header()) {
    error_ = std::move(error);
    state_ = State::Failed;
    return;
  }
  inflater_->zalloc = inflater_alloc;
  inflater_->zfree = inflater_free;
  inflater_->opaque = nullptr;
  // Negative window bits: a raw DEFLATE stream, no zlib or gzip wrapper.
  inflater_ready_ = ::inflateInit2(inflater_.get(), -MAX_WBITS) == Z_OK;
  state_ = State::Body;
}

GzipMemberReader::~GzipMemberReader() {
  if (inflater_ready_) ::inflateEnd(inflater_.get());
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
    if (!read_exact(nullptr, little_endian(length_bytes, 2))) return short_read();
  }
  if (flags & FNAME) skip_zero_terminated();
  if (flags & FCOMMENT) skip_zero_terminated();
  if (flags & FHCRC) {
    // Every header byte taken so far lies at the start of the member.
    uint32_t crc = crc32_of(0, member_.data(), consumed_);
    uint8_t stored[2];
    if (!read_exact(stored, 2)) return short_read();
    if (little_endian(stored, 2) != (crc & 0xffff)) return checksum_mismatch();
  }
  return std::nullopt;
}

std::variant<size_t, IoError> GzipMemberReader::read(char* buffer, size_t size) {
  switch (state_) {
    case State::End:
      return size_t{0};
    case State::Failed: {
      IoError error = std::move(*error_);
      error_.reset();
      state_ = State::End;
      return error;
    }
    case State::Body:
    case State::Trailer:
      break;
  }
  if (error_) return *error_;
  std::variant<size_t, IoError> result =
      state_ == State::Body ? read_body(buffer, size) : read_trailer();
  if (auto* error = std::get_if<IoError>(&result)) error_ = *error;
  return result;
}

std::variant<size_t, IoError> GzipMemberReader::read_body(char* buffer, size_t size) {
  if (!inflater_ready_) return corrupt_deflate();
  if (size == 0) return size_t{0};
  z_stream& inflater = *inflater_;
  auto room = static_cast<uInt>(std::min<size_t>(size, UINT_MAX));
  inflater.next_out = reinterpret_cast<Bytef*>(buffer);
  inflater.avail_out = room;
  for (;;) {
    refill_if_empty();
    auto available = static_cast<uInt>(staged());
    inflater.next_in = staging_.get() + staged_begin_;
    inflater.avail_in = available;
    int status = deflate_ended_ ? Z_STREAM_END : ::inflate(&inflater, Z_NO_FLUSH);
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) return corrupt_deflate();
    // Whatever inflate left unread follows the final block: the trailer.
    size_t used = available - inflater.avail_in;
    consume(used);
    size_t produced = room - inflater.avail_out;
    if (status == Z_STREAM_END) deflate_ended_ = true;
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
  if (little_endian(trailer, 4) != crc_ || little_endian(trailer + 4, 4) != size_) {
    return checksum_mismatch();
  }
  // Whatever follows the trailer is never looked at.
  state_ = State::End;
  return size_t{0};
}

}  // namespace kiosk
