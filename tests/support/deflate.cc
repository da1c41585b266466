/*
 * Compresses a whole string in one deflate call and throws unless that call finishes the stream,
 * so partial output is not returned.
 */
#include "support/deflate.h"

#include <stdexcept>

namespace kiosk::testing {
namespace {

// zlib refusing test data is a fault of the test itself.
void expect(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("zlib failed: ") + what);
}

}  // namespace

std::string compress(std::string_view data, int window_bits, int level, gz_header* header) {
  z_stream z{};
  expect(deflateInit2(&z, level, Z_DEFLATED, window_bits, 8, Z_DEFAULT_STRATEGY) == Z_OK,
         "deflateInit2");
  if (header != nullptr) expect(deflateSetHeader(&z, header) == Z_OK, "deflateSetHeader");
  // Finishing in a single call needs room for the whole result, and deflateBound gives an upper
  // limit for it.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  // Frees zlib's state before the check, which may throw.
  deflateEnd(&z);
  expect(status == Z_STREAM_END, "deflate");
  out.resize(z.total_out);
  return out;
}

}  // namespace kiosk::testing
