#include "pickle/circuit_text.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <stdexcept>
#include <variant>

#include "circuit/base64.h"

namespace kiosk {

std::string gzip_member(std::string_view bytes) {
  if (bytes.size() > MAX_GZIP_INPUT) throw std::invalid_argument("more bytes than one gzip member");
  z_stream deflater{};
  // 15 + 16 window bits: zlib writes the gzip header and trailer itself.
  if (::deflateInit2(&deflater, Z_BEST_COMPRESSION, Z_DEFLATED, MAX_WBITS + 16, 9,
                     Z_DEFAULT_STRATEGY) != Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string member(::deflateBound(&deflater, static_cast<uLong>(bytes.size())) + 32, '\0');
  deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  deflater.avail_in = static_cast<uInt>(bytes.size());
  deflater.next_out = reinterpret_cast<Bytef*>(member.data());
  deflater.avail_out = static_cast<uInt>(member.size());
  int status = ::deflate(&deflater, Z_FINISH);
  member.resize(deflater.total_out);
  ::deflateEnd(&deflater);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  return member;
}

std::string pack_circuit_text(std::string_view pickle, size_t trailing_zeros) {
  std::string member = gzip_member(pickle);
  // Added before encoding: zeros put after the base64 would not be part of the decoded bytes.
  member.append(trailing_zeros, '\0');
  return encode_base64(member);
}

uint64_t packed_text_size_bound(std::string_view pickle) {
  z_stream deflater{};
  if (::deflateInit2(&deflater, Z_BEST_SPEED, Z_DEFLATED, MAX_WBITS + 16, 9, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    throw std::runtime_error("deflateInit2 failed");
  }
  std::string scratch(size_t{1} << 16, '\0');
  uint64_t member = 0;
  int status = Z_OK;
  while (status == Z_OK) {
    // At most 1 GiB of input per call, so that the counts fit.
    const size_t chunk = std::min<size_t>(pickle.size(), size_t{1} << 30);
    deflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(pickle.data()));
    deflater.avail_in = static_cast<uInt>(chunk);
    deflater.next_out = reinterpret_cast<Bytef*>(scratch.data());
    deflater.avail_out = static_cast<uInt>(scratch.size());
    // Z_FINISH is given once the rest fits in one chunk. The rest only shrinks, so later rounds
    // repeat it, as zlib requires while output is pending.
    status = ::deflate(&deflater, chunk == pickle.size() ? Z_FINISH : Z_NO_FLUSH);
    // A full scratch buffer can stop deflate early; avail_in tells how much of the chunk it left
    // for the next round.
    pickle.remove_prefix(chunk - deflater.avail_in);
    member += scratch.size() - deflater.avail_out;
  }
  ::deflateEnd(&deflater);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate did not finish");
  // Four characters for each three bytes begun: 100 bytes give 34 groups, 136 characters.
  return (member + 2) / 3 * 4;
}

std::string ready_circuit_text(std::string_view file_bytes) {
  // CR LF is tested first, because it also ends in a line feed and would leave its CR behind. Only
  // one break goes: two line feeds leave one.
  if (file_bytes.ends_with("\r\n")) {
    file_bytes.remove_suffix(2);
  } else if (file_bytes.ends_with('\n')) {
    file_bytes.remove_suffix(1);
  }
  return std::string(file_bytes);
}

namespace {

struct ZlibReading {
  std::optional<std::string> refusal;
  uint64_t inflated = 0;  // the bytes inflated before the end or the fault
};

// Inflates the member that `text` holds with zlib, keeping nothing of it;
// nullopt when the text is no base64.
std::optional<ZlibReading> read_member_with_zlib(std::string_view text) {
  std::variant<std::string, Base64Error> decoded = decode_base64(text);
  const std::string* member = std::get_if<std::string>(&decoded);
  if (member == nullptr || member->size() > UINT_MAX) return std::nullopt;
  z_stream inflater{};
  // 15 + 16 window bits: a gzip member, its header and trailer read by zlib.
  if (::inflateInit2(&inflater, MAX_WBITS + 16) != Z_OK)
    throw std::runtime_error("inflateInit2 failed");
  gz_header header{};
  ::inflateGetHeader(&inflater, &header);
  inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(member->data()));
  inflater.avail_in = static_cast<uInt>(member->size());
  char discard[1 << 16];
  int status = Z_OK;
  while (status == Z_OK) {
    inflater.next_out = reinterpret_cast<Bytef*>(discard);
    inflater.avail_out = sizeof discard;
    status = ::inflate(&inflater, Z_NO_FLUSH);
  }
  ZlibReading reading;
  reading.inflated = inflater.total_out;
  if (status != Z_STREAM_END && header.done == 1) {
    reading.refusal = inflater.msg != nullptr ? inflater.msg : "the member ends inside its stream";
  }
  ::inflateEnd(&inflater);
  return reading;
}

}  // namespace

std::optional<std::string> zlib_member_refusal(std::string_view text) {
  const std::optional<ZlibReading> reading = read_member_with_zlib(text);
  return reading ? reading->refusal : std::nullopt;
}

uint64_t inflated_member_size(std::string_view text) {
  const std::optional<ZlibReading> reading = read_member_with_zlib(text);
  return reading ? reading->inflated : 0;
}

}  // namespace kiosk
