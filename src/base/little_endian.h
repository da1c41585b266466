// Reading unsigned numbers stored least significant byte first, as pickle
// length fields and gzip header and trailer fields store them.
#pragma once

#include <cstddef>

namespace kiosk {

// The `width` bytes at `bytes` (at most sizeof(T)) as an unsigned number.
template <typename T>
T load_little_endian(const void* bytes, size_t width = sizeof(T)) {
  const auto* in = static_cast<const unsigned char*>(bytes);
  T value = 0;
  for (size_t i = 0; i < width; ++i)
    value = static_cast<T>(value | (static_cast<T>(in[i]) << (8 * i)));
  return value;
}

}  // namespace kiosk
