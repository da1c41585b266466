// The circuit that accepts a PIN without stating it: it compares a one-way
// image of the 64 input bits with the PIN's image, so the netlist holds the
// image and not the PIN.
//
// The image is Matyas–Meyer–Oseas over Speck64/128 with a fixed, public key:
// image(p) = E(p) XOR p. Knowing the key, E runs backwards, but the XOR with
// p ties the input to both ends, so finding p from image(p) is a search.
// The image is not injective: another PIN shares it with a chance of about
// 10^16 / 2^64 (1 in 1800), and that PIN opens the kiosk too.
#pragma once

#include <cstdint>

#include "circuit/circuit.h"
#include "generators/speck64.h"

namespace kiosk {

// The public key: the first 128 bits of pi's fraction, nothing up a sleeve.
inline constexpr Speck64Key HARDENED_PIN_KEY = {0x243F6A88, 0x85A308D3, 0x13198A2E, 0x03707344};

// The full cipher. CryptoMiniSat inverted 3 rounds in 12 s and did not invert
// 4 or 5 within ten minutes (bench/hardened_rounds.sh); the rest is margin
// for attacks smarter than a generic solver, at about 200 gates a round.
inline constexpr int DEFAULT_HARDENED_ROUNDS = SPECK64_ROUNDS;

// E(pin) XOR pin with `rounds` rounds (1 to 27) of the cipher.
uint64_t hardened_image(uint64_t pin, int rounds);

// True exactly for the 64-bit values whose image is the PIN's. The cipher's
// additions are ripple-carry adders of AND and XOR gates, the round keys
// NOT gates where their bits are set; rotations are wiring alone. Every gate
// receives exactly the values it needs, and only the answering gate lists
// the output node.
Circuit make_hardened_pin_circuit(uint64_t pin, int rounds);

}  // namespace kiosk
