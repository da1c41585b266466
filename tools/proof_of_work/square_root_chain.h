// The work itself: a chain of modular square roots modulo the Mersenne prime
// 2^1279 - 1, each step needing the one before, checked back in squarings.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiosk {

// The prime's width in bits, and the most hex digits a value below it takes.
inline constexpr unsigned CHAIN_PRIME_BITS = 1279;
inline constexpr size_t CHAIN_VALUE_DIGITS = (CHAIN_PRIME_BITS + 3) / 4;

// Walks `steps` steps forward from `seed` (hex digits): each step takes the
// square root of the value, the even root of a square and the odd root of
// its negation (so that the step is a permutation of the field), then flips
// the lowest bit (unless that leaves the field). One exponentiation a step,
// which no number of cores shortens. The end as lowercase hex digits.
// Requires `seed` to be hex digits of a value below the prime.
std::string walk_chain(std::string_view seed, uint32_t steps);

// Whether `end` (1 to CHAIN_VALUE_DIGITS hex digits, a value below the
// prime) walks back to `seed` in `steps` steps: one squaring each.
bool chain_ends_at(std::string_view seed, uint32_t steps, std::string_view end);

// Whether `text` is 1 to CHAIN_VALUE_DIGITS hex digits, nothing else.
bool is_chain_value_text(std::string_view text);

}  // namespace kiosk
