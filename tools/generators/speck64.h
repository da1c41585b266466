// The Speck64/128 block cipher (two 32-bit words, a 128-bit key, 27
// rounds), in software: the reference for the gate-built rounds.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace kiosk {

inline constexpr int SPECK64_ROUNDS = 27;
inline constexpr int SPECK64_ALPHA = 8;  // x turns right by 8 before the addition
inline constexpr int SPECK64_BETA = 3;   // y turns left by 3 before it takes in x

// The key as its four words k0, l0, l1, l2 (k0 is the first round's key).
using Speck64Key = std::array<uint32_t, 4>;

// The first `rounds` round keys (1 to 27) of the key schedule.
std::vector<uint32_t> speck64_round_keys(const Speck64Key& key, int rounds);

// Encrypts `block` (x in the high word, y in the low) with those round keys.
uint64_t speck64_encrypt(uint64_t block, std::span<const uint32_t> round_keys);

}  // namespace kiosk
