// Counting the set bits of a word in a dozen plain operations: std::popcount
// is a library call unless the build targets a processor with the instruction.
#pragma once

#include <cstdint>

namespace kiosk {

inline uint32_t count_bits(uint64_t x) {
  x -= (x >> 1) & 0x5555555555555555u;
  x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
  x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0fu;
  return static_cast<uint32_t>((x * 0x0101010101010101u) >> 56);
}

}  // namespace kiosk
