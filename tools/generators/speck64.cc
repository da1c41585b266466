#include "generators/speck64.h"

#include <bit>

namespace kiosk {
namespace {

// One round on the words (x, y) with round key k.
void speck_round(uint32_t& x, uint32_t& y, uint32_t k) {
  x = (std::rotr(x, SPECK64_ALPHA) + y) ^ k;
  y = std::rotl(y, SPECK64_BETA) ^ x;
}

}  // namespace

std::vector<uint32_t> speck64_round_keys(const Speck64Key& key, int rounds) {
  std::vector<uint32_t> keys;
  uint32_t k = key[0];
  std::array<uint32_t, 3> l = {key[1], key[2], key[3]};
  for (int i = 0; i < rounds; ++i) {
    keys.push_back(k);
    // The schedule runs the round function on (l, k) with the round number as key.
    uint32_t next_l = l[static_cast<size_t>(i) % 3];
    speck_round(next_l, k, static_cast<uint32_t>(i));
    l[static_cast<size_t>(i) % 3] = next_l;
  }
  return keys;
}

uint64_t speck64_encrypt(uint64_t block, std::span<const uint32_t> round_keys) {
  auto x = static_cast<uint32_t>(block >> 32);
  auto y = static_cast<uint32_t>(block);
  for (uint32_t k : round_keys) speck_round(x, y, k);
  return uint64_t{x} << 32 | y;
}

}  // namespace kiosk
