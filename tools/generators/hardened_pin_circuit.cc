/*
 * Rebuilds in gates the cipher rounds that speck64_encrypt() runs in software, XORs the input back
 * in and compares the result with the number from hardened_image(). Both sides must agree on the
 * word order, the bit order and the round keys, or the circuit would refuse its own PIN.
 */
#include "generators/hardened_pin_circuit.h"

#include <array>
#include <vector>

#include "generators/gate_builder.h"

namespace kiosk {
namespace {

using Value = GateBuilder::Value;
using Word = std::array<Value, 32>;  // bit 0 the least significant

Word rotate_right(const Word& word, size_t by) {
  Word turned = word;
  // Bit i comes from bit i + by, wrapping around: turned by 8, bit 0 takes bit 8 and bit 31 takes
  // bit 7.
  for (size_t i = 0; i < 32; ++i) turned[i] = word[(i + by) % 32];
  return turned;
}

// a + b modulo 2^32, carry rippling up from bit 0: 154 gates.
Word add(GateBuilder& gates, const Word& a, const Word& b) {
  Word sum = a;
  sum[0] = gates.xor_of(a[0], b[0]);
  Value carry = gates.and_of(a[0], b[0]);
  // Bits 1 to 30 cost five gates each and bit 31 two; with the two for bit 0 that makes 154.
  for (size_t i = 1; i < 32; ++i) {
    const Value half = gates.xor_of(a[i], b[i]);
    sum[i] = gates.xor_of(half, carry);
    if (i == 31) break;  // the carry out of the top bit is dropped, not computed
    // a & b and carry & (a ^ b) never hold together, so XOR serves as OR.
    carry = gates.xor_of(gates.and_of(a[i], b[i]), gates.and_of(carry, half));
  }
  return sum;
}

Word xor_constant(GateBuilder& gates, const Word& word, uint32_t constant) {
  Word out = word;
  for (size_t i = 0; i < 32; ++i) {
    // XOR with 1 inverts and XOR with 0 changes nothing, so only the set bits of the constant cost
    // a gate.
    if (constant >> i & 1) out[i] = gates.not_of(word[i]);
  }
  return out;
}

Word xor_words(GateBuilder& gates, const Word& a, const Word& b) {
  Word out = a;
  for (size_t i = 0; i < 32; ++i) out[i] = gates.xor_of(a[i], b[i]);
  return out;
}

}  // namespace

uint64_t hardened_image(uint64_t pin, int rounds) {
  return speck64_encrypt(pin, speck64_round_keys(HARDENED_PIN_KEY, rounds)) ^ pin;
}

Circuit make_hardened_pin_circuit(uint64_t pin, int rounds) {
  GateBuilder gates;
  Word x;
  Word y;
  for (size_t i = 0; i < 32; ++i) {
    y[i] = GateBuilder::input(i);
    x[i] = GateBuilder::input(32 + i);
  }
  // The rounds overwrite x and y, and the final XOR needs the input as it was.
  const Word plain_x = x;
  const Word plain_y = y;
  for (uint32_t key : speck64_round_keys(HARDENED_PIN_KEY, rounds)) {
    x = xor_constant(gates, add(gates, rotate_right(x, SPECK64_ALPHA), y), key);
    // Turning left by 3 is turning right by 29. x must already hold this round's new value, as in
    // speck_round().
    y = xor_words(gates, rotate_right(y, 32 - SPECK64_BETA), x);
  }
  std::vector<Value> image;
  const Word low = xor_words(gates, y, plain_y);
  const Word high = xor_words(gates, x, plain_x);
  // The low word goes first so that image[i] meets bit i of the constant in equals().
  image.insert(image.end(), low.begin(), low.end());
  image.insert(image.end(), high.begin(), high.end());
  const Value answer = gates.equals(std::move(image), hardened_image(pin, rounds));
  return std::move(gates).finish(answer);
}

}  // namespace kiosk
